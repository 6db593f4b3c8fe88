// Dates as the stand-in writes them: fixed widths, zero-padded, for any parts.

#include "dataaccess/sqlserver/values/date_text.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <string>

namespace vesk::sqlserver {
namespace {

TEST(DateTextTest, WritesFixedWidthsForEveryPart) {
  const struct {
    DateParts parts;
    const char* date_time;
    const char* date_only;
  } cases[] = {
      {{2009, 7, 14, 16, 30, 5}, "2009-07-14 16:30:05", "2009-07-14"},
      {{1753, 1, 1, 0, 0, 0}, "1753-01-01 00:00:00", "1753-01-01"},
      {{9999, 12, 31, 23, 59, 59}, "9999-12-31 23:59:59", "9999-12-31"},
      {{1, 2, 3, 4, 5, 6}, "0001-02-03 04:05:06", "0001-02-03"},
      // Beyond the usual widths the text grows instead of being cut.
      {{12345, 1, 2, 3, 4, 5}, "12345-01-02 03:04:05", "12345-01-02"},
      {{-1, 1, 1, 0, 0, 0}, "-001-01-01 00:00:00", "-001-01-01"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.date_time);
    EXPECT_EQ(DateTimeText(c.parts), c.date_time);
    EXPECT_EQ(DateOnlyText(c.parts), c.date_only);
  }
}

// What a date text becomes under each DATEFORMAT: ISO 8601 with 'T', the unseparated
// form and a time alone never move; separated numbers follow the order, and a year first
// stays first with day and month in the order's turn. "242": a day that does not exist
// (out of range); "241": no form the server reads.
TEST(DateTextTest, ReadsEachFormUnderEveryDateOrder) {
  constexpr std::array<DateOrder, 6> kOrders = {DateOrder::kMdy, DateOrder::kDmy, DateOrder::kYmd,
                                                DateOrder::kYdm, DateOrder::kMyd, DateOrder::kDym};
  struct Case {
    const char* text;
    DashedYearFirst dashed;
    std::array<const char*, 6> expected;  // mdy, dmy, ymd, ydm, myd, dym
  };
  constexpr DashedYearFirst kDateTime = DashedYearFirst::kByOrder;
  constexpr DashedYearFirst kDate = DashedYearFirst::kIso;
  const char* const jul4 = "2009-07-04 00:00:00";
  const char* const apr7 = "2009-04-07 00:00:00";
  const Case cases[] = {
      {"2009-07-04T16:30:05", kDateTime, {}},
      {"2009-07-04T16:30:05.997", kDateTime, {}},
      {"20090704", kDateTime, {}},
      {"20090704 16:30:05.123", kDateTime, {}},
      {"2009-07-04", kDate, {}},
      {"2009-07-04", kDateTime, {jul4, apr7, jul4, apr7, jul4, apr7}},
      {"2009/07/04", kDateTime, {jul4, apr7, jul4, apr7, jul4, apr7}},
      {"2009-07-04 16:30",
       kDateTime,
       {"2009-07-04 16:30:00", "2009-04-07 16:30:00", "2009-07-04 16:30:00", "2009-04-07 16:30:00",
        "2009-07-04 16:30:00", "2009-04-07 16:30:00"}},
      {"2009-07-14",
       kDateTime,
       {"2009-07-14 00:00:00", "242", "2009-07-14 00:00:00", "242", "2009-07-14 00:00:00", "242"}},
      {"09/07/04",
       kDateTime,
       {"2004-09-07 00:00:00", "2004-07-09 00:00:00", jul4, apr7, "2007-09-04 00:00:00",
        "2007-04-09 00:00:00"}},
      {"14.07.2009", kDateTime, {"242", "2009-07-14 00:00:00", "241", "241", "241", "241"}},
      {"07/04/1999 4:05:06 PM",
       kDateTime,
       {"1999-07-04 16:05:06", "1999-04-07 16:05:06", "241", "241", "241", "241"}},
      {"2009-02-30", kDate, {"242", "242", "242", "242", "242", "242"}},
      {"16:30", kDateTime, {}},
      {"", kDateTime, {}},
      {"2009-07-04T", kDateTime, {"241", "241", "241", "241", "241", "241"}},
      {"2009/07/04T10:00", kDateTime, {"241", "241", "241", "241", "241", "241"}},
      {"2009-07-04T4:05 PM", kDateTime, {"241", "241", "241", "241", "241", "241"}},
      {"July 4", kDateTime, {"241", "241", "241", "241", "241", "241"}},
      {"2009-07-04 25:00", kDateTime, {"241", "241", "241", "241", "241", "241"}},
  };
  // An empty row: the one value every order reads.
  const std::map<std::string, const char*> fixed = {
      {"2009-07-04T16:30:05", "2009-07-04 16:30:05"},
      {"2009-07-04T16:30:05.997", "2009-07-04 16:30:05"},
      {"20090704", jul4},
      {"20090704 16:30:05.123", "2009-07-04 16:30:05"},
      {"2009-07-04", jul4},
      {"16:30", "1900-01-01 16:30:00"},
      {"", "1900-01-01 00:00:00"},
  };
  for (const Case& c : cases) {
    for (std::size_t i = 0; i < kOrders.size(); ++i) {
      SCOPED_TRACE(std::string(c.text) + " under " + std::string(DateOrderName(kOrders[i])));
      const std::string expected = c.expected[i] != nullptr ? c.expected[i] : fixed.at(c.text);
      const DateReading r = ReadDateText(c.text, kOrders[i], c.dashed);
      switch (r.outcome) {
        case DateReading::Outcome::kRead:
          EXPECT_EQ(DateTimeText(r.parts), expected);
          break;
        case DateReading::Outcome::kOutOfRange:
          EXPECT_EQ("242", expected);
          break;
        case DateReading::Outcome::kUnreadable:
          EXPECT_EQ("241", expected);
          break;
      }
    }
  }
}

// The quick reading of the ISO form gives what the general reading gives under every
// order, and leaves every other text to it.
TEST(DateTextTest, ReadsTheIsoFormAsTheGeneralReadingDoes) {
  constexpr std::array<DateOrder, 6> kOrders = {DateOrder::kMdy, DateOrder::kDmy, DateOrder::kYmd,
                                                DateOrder::kYdm, DateOrder::kMyd, DateOrder::kDym};
  for (const char* text : {"2004-02-03T04:05:06", "1753-01-01T00:00:00", "9999-12-31T23:59:59",
                           "2000-02-29T12:00:00", "0001-01-01T00:00:00"}) {
    const std::optional<DateParts> iso = ReadIsoDateTime(text);
    ASSERT_TRUE(iso) << text;
    for (const DateOrder order : kOrders) {
      const DateReading r = ReadDateText(text, order, DashedYearFirst::kByOrder);
      EXPECT_EQ(r.outcome, DateReading::Outcome::kRead) << text;
      EXPECT_EQ(r.nanosecond, 0u) << text;
      EXPECT_EQ(DateTimeText(r.parts), DateTimeText(*iso)) << text;
    }
  }
  for (const char* text :
       {"2004-02-30T00:00:00", "1900-02-29T00:00:00", "2004-13-01T00:00:00", "2004-00-01T00:00:00",
        "2004-01-01T24:00:00", "2004-01-01T00:60:00", "2004-01-01T00:00:60", "2004-01-01 00:00:00",
        "2004-1-01T00:00:00", "2004-01-01T00:00:00.5", " 2004-01-01T00:00:0", "2004-01-0xT00:00:00",
        "20040101T00:00:00  ", "0000-01-01T00:00:00"}) {
    EXPECT_FALSE(ReadIsoDateTime(text)) << text;
  }
}

TEST(DateTextTest, DateOrdersAreNamedAsSetDateformatSpellsThem) {
  EXPECT_EQ(ParseDateOrder("DMY"), DateOrder::kDmy);
  EXPECT_EQ(ParseDateOrder("dym"), DateOrder::kDym);
  EXPECT_EQ(ParseDateOrder("dd"), std::nullopt);
  EXPECT_EQ(DateOrderName(DateOrder::kYdm), "ydm");
}

}  // namespace
}  // namespace vesk::sqlserver
