/*
 * Pins the text forms of dates and variants. A table of inputs drives the date parser and, for
 * each accepted row, the formatter; dates built from parts then show how formatting behaves
 * outside the years the parser takes. The variant tests check the display text of several kinds of
 * value and the numbered error raised when a value is read as another kind. The tests share no
 * state.
 */
#include "dataaccess/variant.h"

#include <gtest/gtest.h>

#include "platform/error.h"

namespace vesk {
namespace {

TEST(DateTest, ParsesAndFormats) {
  struct Case {
    const char* text;
    const char* expected;  // nullptr: refused
  };
  // The years taken run from 0100 to 9999, so 0099 is refused and 0100 is not. A time needs hours
  // and minutes of two digits each; seconds may be left out and count as 00. 2000 is a leap year
  // and 1900 is not.
  const Case cases[] = {
      {"2009-07-14 16:30:00", "2009-07-14 16:30:00"},
      {"2009-07-14T16:30", "2009-07-14 16:30:00"},
      {"2010-01-03", "2010-01-03 00:00:00"},
      {"1899-12-30 00:00:00", "1899-12-30 00:00:00"},
      {"2009-02-29", nullptr},
      {"2009-13-01", nullptr},
      {"2009-07-14 24:00", nullptr},
      {"0099-01-01", nullptr},
      {"20090714", nullptr},
      {"2009-07-14 16:30:00x", nullptr},
      {"0100-01-01", "0100-01-01 00:00:00"},
      {"9999-12-31 23:59:59", "9999-12-31 23:59:59"},
      {"+009-07-14", nullptr},
      {"2009-07-1x", nullptr},
      {"2009-07-14 16:3x", nullptr},
      {"2009-07-14 16:30:60", nullptr},
      {"2009-07-14 1:30:00", nullptr},
      {"2000-02-29", "2000-02-29 00:00:00"},
      {"1900-02-29", nullptr},
      {"2009-04-31", nullptr},
      {"2009-00-10", nullptr},
      {"2009-07-00", nullptr},
      {"2009-07-14 16", nullptr},
      {"2009-07-14 16:30:", nullptr},
      {"2009-07-14 16-30", nullptr},
      {"2009-07-14 16:30-00", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto date = Date::Parse(c.text);
    if (c.expected == nullptr) {
      EXPECT_FALSE(date.has_value());
    } else {
      // The next line dereferences the optional, so a refused date has to end the test here.
      ASSERT_TRUE(date.has_value());
      EXPECT_EQ(date->ToText(), c.expected);
    }
  }
}

TEST(DateTest, TextOfDatesOutsideTheValidYears) {
  // Dates only a computation reaches still print whole: padded below 1000, wider past 9999.
  EXPECT_EQ(Date::FromParts(5, 3, 4, 1, 2, 3).ToText(), "0005-03-04 01:02:03");
  EXPECT_EQ(Date::FromParts(10000, 1, 1).ToText(), "10000-01-01 00:00:00");
}

TEST(DateTest, DateTextDropsTheTimeOfDay) {
  EXPECT_EQ(Date::FromParts(2009, 7, 14, 16, 30).ToDateText(), "2009-07-14");
  EXPECT_EQ(Date::FromParts(1850, 1, 3).ToDateText(), "1850-01-03");
  // A year of five digits is no valid date, but its text is never cut to a wrong day.
  EXPECT_EQ(Date::FromParts(12345, 1, 23).ToDateText(), "12345-01-23");
  EXPECT_EQ(Date::FromParts(12345, 1, 23, 4, 5, 6).ToText(), "12345-01-23 04:05:06");
}

TEST(VariantTest, DisplayText) {
  EXPECT_EQ(Variant().ToDisplayText(), "");
  // Money counts ten-thousandths: 12345000 / 10000 is 1234.5. Zeros at the end go, and so does a
  // bare point, so -10000 prints as -1.
  EXPECT_EQ(Variant::Money({12345000}).ToDisplayText(), "1234.5");
  EXPECT_EQ(Variant::Money({-5}).ToDisplayText(), "-0.0005");
  EXPECT_EQ(Variant::Money({-10000}).ToDisplayText(), "-1");
  EXPECT_EQ(Variant::Binary({0x01, 0xAB}).ToDisplayText(), "0x01AB");
  EXPECT_EQ(Variant::Boolean(true).ToDisplayText(), "True");
}

TEST(VariantTest, WrongKindIsATypeMismatch) {
  try {
    (void)Variant::Text("x").AsLong();
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.Number(), 13);
  }
}

}  // namespace
}  // namespace vesk
