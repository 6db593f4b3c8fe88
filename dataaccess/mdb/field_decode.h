#pragma once

// One stored field of a genuine Jet row to its value, from the raw bytes. Nothing goes
// through libmdb's text formatting: its dates are wrong outside a narrow range and its
// currency passes through floating point.

#include <span>
#include <string>

#include "dataaccess/mdb/code_page.h"
#include "dataaccess/variant.h"

namespace vesk::mdb {

// Jet's column type codes, as the file stores them.
namespace coltype {
inline constexpr int kBoolean = 0x01;
inline constexpr int kByte = 0x02;
inline constexpr int kInteger = 0x03;
inline constexpr int kLong = 0x04;
inline constexpr int kCurrency = 0x05;
inline constexpr int kSingle = 0x06;
inline constexpr int kDouble = 0x07;
inline constexpr int kDateTime = 0x08;
inline constexpr int kBinary = 0x09;
inline constexpr int kText = 0x0A;
inline constexpr int kLongBinary = 0x0B;
inline constexpr int kMemo = 0x0C;
inline constexpr int kGuid = 0x0F;
inline constexpr int kDecimal = 0x10;
inline constexpr int kComplex = 0x12;
}  // namespace coltype

struct FieldFormat {
  int type = 0;
  int precision = 0;  // kDecimal
  int scale = 0;
  bool jet3 = false;                    // text in the code page instead of UCS-2
  const CodePage* code_page = nullptr;  // Jet 3's; none: Windows-1252
};

// The value of a fixed or variable field that is not Null (not memo or long binary, which
// long_value.h reads); `clean` as for DecodeText. Throws 3343 when the bytes do not fit the type. A
// decimal comes back exactly, a GUID as "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
Variant DecodeField(const FieldFormat& format, std::span<const unsigned char> bytes,
                    bool* clean = nullptr);

// The text of a memo's bytes. `clean` (when given) turns false when Jet 3 text does not
// decode cleanly in the code page in force.
std::string DecodeText(const FieldFormat& format, std::span<const unsigned char> bytes,
                       bool* clean = nullptr);

// A decimal as stored: a sign byte (0x80 negative), then a 128-bit integer as four
// little-endian 32-bit words, the most significant first; `scale` digits after the point.
// More than 38 digits is a damaged value.
DecimalValue DecimalOf(std::span<const unsigned char> bytes, int precision, int scale);

}  // namespace vesk::mdb
