/*
 * Feeds byte strings to ParseDosAttributes and compares the attribute bits it finds, or nullopt
 * where the value can't be read. The values come in two forms: plain hex text, and the binary
 * records that SambaRecord() lays out from the little-endian pieces of Le() and the filler of
 * Times(). Each row of the table is one Case and becomes one named test.
 */
#include "platform/dos_attributes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace vesk::platform {
namespace {

// Gives the low `bytes` bytes of the value, lowest first: Le(0x0102, 2) is 02 01.
std::string Le(std::uint32_t value, int bytes) {
  std::string out;
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
  return out;
}

// Samba's record: a NUL-terminated hex string, then version and level (16 bits each, at
// 2-byte alignment), then the body at 4-byte alignment.
std::string SambaRecord(const std::string& hex, std::uint16_t version, std::uint16_t level,
                        const std::string& body) {
  // The NUL is added even to an empty string. With "" the header is 1 byte, padded to 2, then 4
  // bytes of version and level make 6, padded to 8. With "0x21" it goes 5, 6, 10, 12.
  std::string out = hex + '\0';
  while (out.size() % 2 != 0) out += '\0';
  out += Le(version, 2) + Le(level, 2);
  while (out.size() % 4 != 0) out += '\0';
  return out + body;
}

// Filler of 8 bytes per time, none of them zero, so a parser that read attributes from here would
// give a wrong value.
std::string Times(int count) { return std::string(static_cast<std::size_t>(8 * count), '\x01'); }

struct Case {
  const char* name;
  std::string value;
  std::optional<std::uint32_t> expected;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class ParseDosAttributesTest : public testing::TestWithParam<Case> {};

TEST_P(ParseDosAttributesTest, ReadsTheAttributeBits) {
  EXPECT_EQ(ParseDosAttributes(GetParam().value), GetParam().expected);
}

// The first word of the body says whether the attributes after it count: in SambaAttribNotValid it
// is 0, so the 0x2 is ignored. In SambaV1 the attributes come first instead. 0x1FFFFFFFF needs 33
// bits, one more than the result holds.
INSTANTIATE_TEST_SUITE_P(
    Forms, ParseDosAttributesTest,
    testing::Values(
        Case{"AsciiHidden", "0x2", 0x2}, Case{"AsciiUpperX", "0X4", 0x4},
        Case{"AsciiNulTerminated", std::string("0x22\0", 5), 0x22},
        Case{"AsciiNoDigits", "0x", std::nullopt}, Case{"Empty", "", std::nullopt},
        Case{"Garbage", "hidden", std::nullopt}, Case{"AsciiTooLarge", "0x1FFFFFFFF", std::nullopt},
        // A record written by Samba 4 for an ordinary file: empty hex string, version 4.
        Case{"SambaSampleV4",
             std::string("\0\0\x04\0\x04\0\0\0\x11\0\0\0\x20\0\0\0", 16) + Times(2), 0x20},
        Case{"SambaV5Hidden", SambaRecord("", 5, 5, Le(0x1, 4) + Le(0x2, 4) + Times(1)), 0x2},
        Case{"SambaV3System", SambaRecord("", 3, 3, Le(0x1, 4) + Le(0x4, 4) + Le(0, 4) + Times(4)),
             0x4},
        Case{"SambaAttribNotValid", SambaRecord("", 4, 4, Le(0x0, 4) + Le(0x2, 4) + Times(2)), 0x0},
        Case{"SambaV1", SambaRecord("", 1, 1, Le(0x6, 4) + Le(0, 4) + Times(4)), 0x6},
        Case{"SambaV2FlagsFirst", SambaRecord("", 2, 2, Le(0x1, 4) + Le(0x2, 4) + Times(5)), 0x2},
        // Older Samba writes the hex string in front of the record; it decides.
        Case{"SambaWithHexPrefix", SambaRecord("0x21", 3, 3, Le(0x1, 4) + Le(0x20, 4)), 0x21},
        Case{"SambaTruncated", SambaRecord("", 4, 4, Le(0x1, 4)), std::nullopt},
        Case{"SambaLevelMismatch", SambaRecord("", 4, 5, Le(0x1, 4) + Le(0x2, 4)), std::nullopt},
        Case{"SambaUnknownVersion", SambaRecord("", 9, 9, Le(0x1, 4) + Le(0x2, 4)), std::nullopt}),
    [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
}  // namespace vesk::platform
