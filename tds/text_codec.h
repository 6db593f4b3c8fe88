#pragma once

// The text encodings of the wire. The stand-in holds text as UTF-8; TDS carries names,
// SQL text and n-types as UTF-16LE, and char types in the collation's code page, which
// for this server's collation is Windows-1252.

#include <string>
#include <string_view>

#include "dataaccess/text_encoding.h"
#include "dataaccess/variant.h"
#include "dataaccess/windows_1252.h"

namespace vesk::tds {

// Unpaired surrogates become U+FFFD; an odd trailing byte is a protocol error.
std::string Utf16ToUtf8(const std::uint8_t* data, std::size_t size);
using vesk::Utf8ToCp1252;
using vesk::Utf8ToUtf16;
// Every byte is a character (dataaccess/windows_1252.h).
using vesk::Cp1252ToUtf8;

}  // namespace vesk::tds
