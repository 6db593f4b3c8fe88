#pragma once

// Windows-1252, the code page of the SQL Server collation's char data and of Jet 3 text.
// The five bytes it leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) stand for the C1
// control characters of the same value, as Windows converts them and as Latin-1 holds
// them: every byte then reads as one character and that character writes back as the
// same byte, so text that passes through this code page loses nothing, whatever bytes a
// client or a file gave.

#include <cstddef>
#include <optional>
#include <string>

namespace vesk {

char32_t Cp1252CodePoint(unsigned char byte);
// The byte of `c`; none for a character the code page does not hold.
std::optional<unsigned char> Cp1252Byte(char32_t c);
// One of the five bytes no Windows-1252 text holds: text of another code page often does.
bool IsCp1252Undefined(unsigned char byte);
std::string Cp1252ToUtf8(const unsigned char* data, std::size_t size);

}  // namespace vesk
