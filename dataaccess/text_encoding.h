#pragma once

// The text encodings that meet the program's UTF-8: UTF-16LE, in which TDS and the
// n-types carry text, and Windows-1252, the code page of the collation's char data.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dataaccess/variant.h"

namespace vesk {

// The code points of UTF-8 text; malformed sequences, overlong forms and surrogates
// each give one replacement character.
std::vector<char32_t> DecodeUtf8(std::string_view text);
// Unpaired surrogates become U+FFFD; an odd last byte, half a code unit, is dropped.
std::string Utf16ToUtf8(const std::uint8_t* data, std::size_t size);
// Invalid UTF-8 bytes become U+FFFD.
Bytes Utf8ToUtf16(std::string_view text);
// Characters without a Windows-1252 form become '?', as the server stores them.
Bytes Utf8ToCp1252(std::string_view text);

}  // namespace vesk
