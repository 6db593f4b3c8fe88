#pragma once

// Text helpers both engines share. Names and keywords compare without regard to ASCII
// case, as Jet and the server's default collation compare them; other bytes compare as
// they are.

#include <string>
#include <string_view>

namespace vesk {

bool EqualsIgnoreCase(std::string_view a, std::string_view b);
std::string Lower(std::string_view text);
// Without the white space at either end.
std::string_view Trim(std::string_view text);

}  // namespace vesk
