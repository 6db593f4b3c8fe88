#pragma once

// Small text helpers shared by the server: names compare without regard to ASCII case,
// as the server's default collation compares them.

#include <cstddef>
#include <string>
#include <string_view>

#include "dataaccess/ascii_text.h"

namespace vesk::sqlserver {

inline bool SameName(std::string_view a, std::string_view b) { return EqualsIgnoreCase(a, b); }
// Characters of UTF-8 text, as the server counts a value's length.
std::size_t CodePoints(std::string_view text);

}  // namespace vesk::sqlserver
