/*
 * Maps Windows-1252 bytes to Unicode code points and back. A single table serves both directions,
 * indexed by byte one way and searched by character the other, so the two cannot disagree.
 */
#include "dataaccess/windows_1252.h"

#include <array>

#include "dataaccess/utf8.h"

namespace vesk {

namespace {

// Bytes 0x80..0x9F; the rest of the code page is Latin-1, and so are the five undefined
// bytes here.
constexpr std::array<char16_t, 32> kHigh{
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

}  // namespace

char32_t Cp1252CodePoint(unsigned char byte) {
  return byte >= 0x80 && byte < 0xA0 ? kHigh[byte - 0x80] : byte;
}

std::optional<unsigned char> Cp1252Byte(char32_t c) {
  // U+0080 to U+009F must go through the table: U+0081 is found there and gives 0x81, but U+0080
  // gives nothing, because byte 0x80 is the euro sign U+20AC.
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<unsigned char>(c);
  for (std::size_t i = 0; i < kHigh.size(); ++i) {
    if (kHigh[i] == c) return static_cast<unsigned char>(0x80 + i);
  }
  return std::nullopt;
}

bool IsCp1252Undefined(unsigned char byte) {
  return byte == 0x81 || byte == 0x8D || byte == 0x8F || byte == 0x90 || byte == 0x9D;
}

std::string Cp1252ToUtf8(const unsigned char* data, std::size_t size) {
  std::string out;
  // Exact for ASCII only; other characters take two or three bytes in UTF-8 and make the string
  // grow.
  out.reserve(size);
  for (std::size_t i = 0; i < size; ++i) AppendUtf8(out, Cp1252CodePoint(data[i]));
  return out;
}

}  // namespace vesk
