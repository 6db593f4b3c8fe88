/*
 * Checks that GUIDs and exact decimals survive the way from text to their stored form and back. A
 * GUID goes from text to 16 bytes and again to one canonical spelling; a decimal is an unscaled
 * 128-bit integer with a scale, the number of digits after the point. Text that is no GUID and a
 * rescale that does not fit come back as empty results, which the tests check before they read a
 * value.
 */
#include <gtest/gtest.h>

#include "dataaccess/decimal.h"
#include "dataaccess/guid.h"

namespace vesk {
namespace {

TEST(GuidTest, TextAndBytesMeetInBothDirections) {
  struct Case {
    const char* text;
    const char* canonical;  // nullptr: no GUID
  };
  // Braces are accepted only as a pair, blanks around the text are dropped and letters become
  // upper case. The fourth text has the right length of 36, but a digit stands where the first
  // hyphen belongs.
  const Case cases[] = {
      {"{6f9619ff-8b86-d011-b42d-00c04fc964ff}", "6F9619FF-8B86-D011-B42D-00C04FC964FF"},
      {" 6F9619FF-8B86-D011-B42D-00C04FC964FF ", "6F9619FF-8B86-D011-B42D-00C04FC964FF"},
      {"{6F9619FF-8B86-D011-B42D-00C04FC964FF", nullptr},
      {"6F9619FF8B86-D011-B42D-00C04FC964FF0", nullptr},
      {"6F9619FF-8B86-D011-B42D-00C04FC964FG", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    const auto parsed = ParseGuidText(c.text);
    if (c.canonical == nullptr) {
      // Both ways in must agree on what is no GUID.
      EXPECT_FALSE(parsed) << c.text;
      EXPECT_FALSE(GuidBytesOf(c.text)) << c.text;
      continue;
    }
    ASSERT_TRUE(parsed) << c.text;
    EXPECT_EQ(*parsed, c.canonical);
    const auto bytes = GuidBytesOf(c.text);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(GuidTextOf(*bytes), c.canonical);
  }
  // The first three groups are stored little-endian.
  const GuidBytes stored{0xFF, 0x19, 0x96, 0x6F, 0x86, 0x8B, 0x11, 0xD0,
                         0xB4, 0x2D, 0x00, 0xC0, 0x4F, 0xC9, 0x64, 0xFF};
  // FF 19 96 6F reads backwards as 6F9619FF, while B4 2D and the last six bytes keep their order.
  EXPECT_EQ(GuidTextOf(stored), "6F9619FF-8B86-D011-B42D-00C04FC964FF");
  EXPECT_EQ(GuidBytesOf("6F9619FF-8B86-D011-B42D-00C04FC964FF"), stored);
}

TEST(DecimalTest, TextKeepsEveryDigitAndNoNegativeZero) {
  const Int128 max28 = PowerOfTen(28) - 1;
  struct Case {
    Int128 unscaled;
    int scale;
    const char* text;
  };
  // The scale survives the round trip: 12340 at scale 4 is 1.2340, and its last zero must stay or
  // parsing would give scale 3.
  const Case cases[] = {
      {0, 0, "0"},
      {-5, 3, "-0.005"},
      {12340, 4, "1.2340"},
      {max28, 0, "9999999999999999999999999999"},
      {-max28, 28, "-0.9999999999999999999999999999"},
      {PowerOfTen(38) - 1, 10, "9999999999999999999999999999.9999999999"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DecimalText(c.unscaled, c.scale), c.text);
    const auto parsed = ParseDecimal(c.text);
    ASSERT_TRUE(parsed) << c.text;
    EXPECT_TRUE(parsed->unscaled == c.unscaled && parsed->scale == c.scale) << c.text;
  }
  // Here the sign is passed apart from the magnitude, so a negative zero can be asked for; it
  // prints without the sign but keeps its two decimals.
  EXPECT_EQ(DecimalText(Uint128{0}, true, 2), "0.00");
  EXPECT_EQ(DecimalText(Uint128{7}, true, 0), "-7");
}

TEST(DecimalTest, RescaleRoundsAsAskedUpTo38Digits) {
  struct Case {
    Int128 unscaled;
    int from, to;
    Rounding rounding;
    Int128 expected;
  };
  // 25 at scale 1 is 2.5, a tie, which goes to the even 2, and 3.5 goes to 4. 0.1251 lies past the
  // tie and becomes 0.13, where 0.125 becomes 0.12.
  const Case cases[] = {
      {25, 1, 0, Rounding::kHalfToEven, 2},
      {35, 1, 0, Rounding::kHalfToEven, 4},
      {-25, 1, 0, Rounding::kHalfToEven, -2},
      {125, 3, 2, Rounding::kHalfToEven, 12},
      {1251, 4, 2, Rounding::kHalfToEven, 13},
      {25, 1, 0, Rounding::kHalfAwayFromZero, 3},
      {-25, 1, 0, Rounding::kHalfAwayFromZero, -3},
      {-29, 1, 0, Rounding::kTowardZero, -2},
      // The whole 38 digits after the point: no intermediate may overflow.
      {PowerOfTen(38) - 1, 38, 0, Rounding::kHalfAwayFromZero, 1},
      {1 - PowerOfTen(38), 38, 0, Rounding::kHalfToEven, -1},
      {0, 0, 38, Rounding::kHalfToEven, 0},
  };
  for (const Case& c : cases) {
    const auto v = Rescale(Decimal{c.unscaled, c.from}, c.to, c.rounding);
    ASSERT_TRUE(v) << DecimalText(c.unscaled, c.from);
    EXPECT_TRUE(*v == c.expected) << DecimalText(c.unscaled, c.from) << " -> "
                                  << DecimalText(*v, c.to);
  }
  // 1 at scale 38 needs the unscaled value 10^38, which has 39 digits, one too many; zero fits at
  // that scale.
  EXPECT_FALSE(Rescale(Decimal{1, 0}, 38, Rounding::kHalfToEven));
}

}  // namespace
}  // namespace vesk
