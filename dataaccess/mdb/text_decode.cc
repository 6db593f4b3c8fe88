/*
 * Turns the stored text of Jet files into UTF-8. Ucs2Text feeds 16-bit units, from plain or
 * compressed data, through a Utf16Sink that joins surrogate pairs across calls; Cp1252Text maps
 * single bytes by table. Both end in AppendUtf8, which encodes whatever code point it gets, so
 * surrogates must be dealt with before it.
 */
#include "dataaccess/mdb/text_decode.h"

#include <array>

namespace vesk::mdb {

namespace {

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    // U+20AC becomes E2 82 AC: the top 4 bits, then two groups of 6.
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// UTF-16 code units to UTF-8; a surrogate without its partner becomes U+FFFD, so that
// the result is always valid UTF-8.
class Utf16Sink {
 public:
  explicit Utf16Sink(std::string& out) : out_(out) {}
  // A high surrogate at the very end is still pending here, so the sink must be destroyed before
  // its output is used; hence the inner block in Ucs2Text.
  ~Utf16Sink() { Flush(); }
  void Put(char16_t unit) {
    if (high_ != 0) {
      const char16_t high = high_;
      high_ = 0;
      if (unit >= 0xDC00 && unit <= 0xDFFF) {
        // D83D and DE00 give 0x10000 + 0xF400 + 0x200 = U+1F600.
        AppendUtf8(out_, 0x10000 + ((char32_t{high} - 0xD800) << 10) + (unit - 0xDC00));
        return;
      }
      // The waiting surrogate is replaced, and the current unit is then handled in its own right
      // below.
      AppendUtf8(out_, 0xFFFD);
    }
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      high_ = unit;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      AppendUtf8(out_, 0xFFFD);
    } else {
      AppendUtf8(out_, unit);
    }
  }
  void Flush() {
    if (high_ != 0) AppendUtf8(out_, 0xFFFD);
    high_ = 0;
  }

 private:
  std::string& out_;
  char16_t high_ = 0;  // a high surrogate waiting for its partner, or 0
};

}  // namespace

std::string Ucs2Text(const unsigned char* data, std::size_t size) {
  std::string out;
  out.reserve(size);
  {
    Utf16Sink sink(out);
    // A leading FF FE marks compressed text, which starts with one byte per character; a zero byte
    // switches between that and two-byte units. FF FE 41 00 AC 20 gives "A", then U+20AC.
    if (size >= 2 && data[0] == 0xFF && data[1] == 0xFE) {
      bool compressed = true;
      for (std::size_t i = 2; i < size;) {
        if (data[i] == 0) {
          compressed = !compressed;
          ++i;
        } else if (compressed) {
          sink.Put(data[i]);
          ++i;
        } else if (i + 1 < size) {
          sink.Put(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
          i += 2;
        } else {
          // Half a unit at the end is dropped, as the plain loop below also does with an odd last
          // byte.
          break;
        }
      }
    } else {
      for (std::size_t i = 0; i + 1 < size; i += 2) {
        sink.Put(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
      }
    }
  }
  return out;
}

std::string Cp1252Text(const unsigned char* data, std::size_t size) {
  // 0x80..0x9F; the five bytes Windows-1252 leaves undefined keep their Latin-1 value.
  static constexpr std::array<char16_t, 32> kHigh{
      0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  std::string out;
  out.reserve(size);
  for (std::size_t i = 0; i < size; ++i) {
    const unsigned char c = data[i];
    // Only 0x80 to 0x9F need the table: 0x85 takes entry 5, U+2026. Other bytes equal their code
    // points.
    AppendUtf8(out, c >= 0x80 && c < 0xA0 ? kHigh[c - 0x80] : c);
  }
  return out;
}

}  // namespace vesk::mdb
