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
  EXPECT_EQ(DecimalText(Uint128{0}, true, 2), "0.00");
  EXPECT_EQ(DecimalText(Uint128{7}, true, 0), "-7");
}

}  // namespace
}  // namespace vesk
