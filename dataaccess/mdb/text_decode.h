#pragma once

// Text as genuine Jet files store it, to UTF-8: Jet 4 and ACCDB keep UCS-2 little-endian,
// optionally "Unicode-compressed" (a leading FF FE, then runs of one-byte characters and
// of two-byte characters, each run ended by a 00 byte). Jet 3 keeps one byte a character
// in the file's code page (code_page.h), Windows-1252 unless the user names another
// (dataaccess/windows_1252.h).

#include <cstddef>
#include <string>

namespace vesk::mdb {

std::string Ucs2Text(const unsigned char* data, std::size_t size);

}  // namespace vesk::mdb
