#pragma once

// Text helpers both engines share. Names and keywords compare without regard to ASCII
// case, as Jet and the server's default collation compare them; other bytes compare as
// they are.

#include <cstddef>
#include <string>
#include <string_view>

namespace vesk {

// Folded here rather than by std::tolower: keywords are compared many times in every
// statement a server parses, and the library call per character cost more than the rest
// of the comparison.
constexpr char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

inline bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}
std::string Lower(std::string_view text);
// Without the white space at either end.
std::string_view Trim(std::string_view text);

}  // namespace vesk
