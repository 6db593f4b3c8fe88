#pragma once

// What each byte can be in T-SQL text, looked up once instead of asked of <cctype> per
// character; the classes are those of the C locale, which this server never changes.
// The tokenizer and the quick reader of row literals both read text by these classes, so
// that they agree on where every token ends.

#include <array>
#include <cstddef>
#include <cstdint>

namespace vesk::sqlserver {

enum CharClass : std::uint8_t {
  kNameStart = 1,
  kNameChar = 2,
  kDigit = 4,
  kHexDigit = 8,
  kBlank = 16,
};

inline constexpr std::array<std::uint8_t, 256> kCharClasses = [] {
  std::array<std::uint8_t, 256> classes{};
  for (int c = 0; c < 256; ++c) {
    std::uint8_t k = 0;
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool digit = c >= '0' && c <= '9';
    if (letter || c == '_' || c == '@' || c == '#' || c >= 0x80) k |= kNameStart | kNameChar;
    if (digit || c == '$') k |= kNameChar;
    if (digit) k |= kDigit | kHexDigit;
    if ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')) k |= kHexDigit;
    if (c == ' ' || (c >= '\t' && c <= '\r')) k |= kBlank;
    classes[static_cast<std::size_t>(c)] = k;
  }
  return classes;
}();

inline bool Is(unsigned char c, CharClass k) { return (kCharClasses[c] & k) != 0; }
inline bool IsNameStart(unsigned char c) { return Is(c, kNameStart); }
inline bool IsNameChar(unsigned char c) { return Is(c, kNameChar); }
inline bool IsDigit(unsigned char c) { return Is(c, kDigit); }
inline bool IsHexDigit(unsigned char c) { return Is(c, kHexDigit); }
inline bool IsBlank(unsigned char c) { return Is(c, kBlank); }

}  // namespace vesk::sqlserver
