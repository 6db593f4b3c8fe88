#include "dataaccess/windows_1252.h"

#include <gtest/gtest.h>

#include <optional>

namespace vesk {
namespace {

// Every byte reads as one character and writes back as itself, the five undefined ones
// too; a character the code page lacks has no byte, and only it.
TEST(Windows1252Test, EveryByteRoundTripsAndOnlyForeignCharactersHaveNone) {
  for (int b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    const auto byte = static_cast<unsigned char>(b);
    EXPECT_EQ(Cp1252Byte(Cp1252CodePoint(byte)), std::optional<unsigned char>(byte));
  }
  struct Case {
    char32_t c;
    std::optional<unsigned char> byte;
  };
  const Case cases[] = {
      {U'A', 'A'},
      {0x00E9, 0xE9},
      {0x20AC, 0x80},
      {0x0178, 0x9F},
      {0x0081, 0x81},
      {0x008D, 0x8D},
      {0x008F, 0x8F},
      {0x0090, 0x90},
      {0x009D, 0x9D},
      {0x0080, std::nullopt},
      {0x009F, std::nullopt},
      {0x0100, std::nullopt},
      {0x4E2D, std::nullopt},
      {0xFFFD, std::nullopt},
      {0x1F600, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<unsigned>(c.c));
    EXPECT_EQ(Cp1252Byte(c.c), c.byte);
  }
  int undefined = 0;
  for (int b = 0; b < 256; ++b) undefined += IsCp1252Undefined(static_cast<unsigned char>(b));
  EXPECT_EQ(undefined, 5);
  EXPECT_TRUE(IsCp1252Undefined(0x90));
  const unsigned char text[] = {'a', 0x80, 0x90, 0xFF};
  EXPECT_EQ(Cp1252ToUtf8(text, sizeof text), "a\xE2\x82\xAC\xC2\x90\xC3\xBF");
}

}  // namespace
}  // namespace vesk
