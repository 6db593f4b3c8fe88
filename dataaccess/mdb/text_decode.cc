/*
 * Turns the stored bytes of a Jet 4 or ACCDB text into UTF-8. Ucs2Text rebuilds 16-bit units from
 * plain or compressed storage and feeds them in order to a Utf16Sink, which joins surrogate pairs
 * and appends the result to the output string.
 */
#include "dataaccess/mdb/text_decode.h"

#include "dataaccess/utf8.h"

namespace vesk::mdb {

namespace {

// UTF-16 code units to UTF-8; a surrogate without its partner becomes U+FFFD, so that
// the result is always valid UTF-8.
class Utf16Sink {
 public:
  explicit Utf16Sink(std::string& out) : out_(out) {}
  ~Utf16Sink() { Flush(); }
  void Put(char16_t unit) {
    if (high_ != 0) {
      const char16_t high = high_;
      high_ = 0;
      if (unit >= 0xDC00 && unit <= 0xDFFF) {
        // D83D followed by DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        AppendUtf8(out_, 0x10000 + ((char32_t{high} - 0xD800) << 10) + (unit - 0xDC00));
        return;
      }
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
    // The inner block ends the sink before the return, so a high surrogate left at the end of the
    // data still reaches `out` as U+FFFD.
    Utf16Sink sink(out);
    if (size >= 2 && data[0] == 0xFF && data[1] == 0xFE) {
      bool compressed = true;
      for (std::size_t i = 2; i < size;) {
        // After the mark, 41 00 42 04 00 43 reads as 0041, a switch, 0442, a switch back, 0043.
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

}  // namespace vesk::mdb
