#include "dataaccess/text_encoding.h"

#include <bit>
#include <cstring>

#include "dataaccess/utf8.h"
#include "dataaccess/windows_1252.h"

namespace vesk {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

}  // namespace

std::vector<char32_t> DecodeUtf8(std::string_view text) {
  std::vector<char32_t> out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    int extra = 0;
    char32_t c = 0;
    char32_t min = 0;
    if (b < 0x80) {
      out.push_back(b);
      ++i;
      continue;
    } else if ((b & 0xE0) == 0xC0) {
      extra = 1, c = b & 0x1F, min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
      extra = 2, c = b & 0x0F, min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
      extra = 3, c = b & 0x07, min = 0x10000;
    } else {
      out.push_back(kReplacement);
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    for (; j < text.size() && j <= i + static_cast<std::size_t>(extra); ++j) {
      const auto cb = static_cast<unsigned char>(text[j]);
      if ((cb & 0xC0) != 0x80) break;
      c = c << 6 | (cb & 0x3F);
    }
    if (j != i + 1 + static_cast<std::size_t>(extra) || c < min || c > 0x10FFFF ||
        (c >= 0xD800 && c <= 0xDFFF)) {
      out.push_back(kReplacement);
      i = j > i + 1 ? j : i + 1;
      continue;
    }
    out.push_back(c);
    i = j;
  }
  return out;
}

std::string Utf16ToUtf8(const std::uint8_t* data, std::size_t size) {
  size -= size % 2;
  // Statements are mostly ASCII, one byte per unit: that run is copied without the
  // general path's appends, which cost a batch of a thousand rows more than its parse.
  const std::size_t units = size / 2;
  std::string out(units, '\0');
  std::size_t ascii = 0;
  // Eight units at a time while none has a bit above the low seven.
  constexpr std::uint64_t kAboveAscii =
      std::endian::native == std::endian::little ? 0xFF80FF80FF80FF80u : 0x80FF80FF80FF80FFu;
  char* const to = out.data();
  for (; ascii + 8 <= units; ascii += 8) {
    std::uint64_t words[2];
    std::memcpy(words, data + 2 * ascii, sizeof words);
    if (((words[0] | words[1]) & kAboveAscii) != 0) break;
    for (std::size_t k = 0; k < 8; ++k) to[ascii + k] = static_cast<char>(data[2 * (ascii + k)]);
  }
  for (; ascii < units; ++ascii) {
    const unsigned unit = data[2 * ascii] | data[2 * ascii + 1] << 8;
    if (unit >= 0x80) break;
    out[ascii] = static_cast<char>(unit);
  }
  if (ascii == units) return out;
  out.resize(ascii);
  for (std::size_t i = 2 * ascii; i < size; i += 2) {
    const char32_t unit = static_cast<char32_t>(data[i] | data[i + 1] << 8);
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 3 < size) {
      const char32_t low = static_cast<char32_t>(data[i + 2] | data[i + 3] << 8);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        i += 2;
        continue;
      }
    }
    AppendUtf8(out, unit >= 0xD800 && unit <= 0xDFFF ? kReplacement : unit);
  }
  return out;
}

Bytes Utf8ToUtf16(std::string_view text) {
  // An ASCII run is complete code points, so the rest decodes the same on its own.
  Bytes out(text.size() * 2);
  std::size_t ascii = 0;
  for (; ascii < text.size(); ++ascii) {
    const auto c = static_cast<unsigned char>(text[ascii]);
    if (c >= 0x80) break;
    out[2 * ascii] = c;
    out[2 * ascii + 1] = 0;
  }
  if (ascii == text.size()) return out;
  out.resize(2 * ascii);
  text.remove_prefix(ascii);
  auto put = [&](char32_t unit) {
    out.push_back(static_cast<std::uint8_t>(unit));
    out.push_back(static_cast<std::uint8_t>(unit >> 8));
  };
  for (char32_t c : DecodeUtf8(text)) {
    if (c >= 0x10000) {
      put(0xD800 + ((c - 0x10000) >> 10));
      put(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      put(c);
    }
  }
  return out;
}

Bytes Utf8ToCp1252(std::string_view text) {
  Bytes out;
  out.reserve(text.size());
  for (const char32_t c : DecodeUtf8(text)) out.push_back(Cp1252Byte(c).value_or('?'));
  return out;
}

}  // namespace vesk
