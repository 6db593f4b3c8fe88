#include "dataaccess/mdb/field_decode.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "dataaccess/decimal.h"
#include "dataaccess/guid.h"
#include "dataaccess/mdb/errors.h"
#include "dataaccess/mdb/text_decode.h"
#include "dataaccess/windows_1252.h"
#include "platform/error.h"

namespace vesk::mdb {

namespace {

Error Misfit(int type, std::size_t size) {
  return Error(
      kUnrecognizedFormat,
      fmt::format("A value of the file is damaged: {} bytes for a field of type {}.", size, type));
}

// Copies instead of casting the pointer, because a field may start at any address. The bytes are
// taken in the machine's order: 2A 00 is the Integer 42 on a little-endian one.
template <typename T>
T Raw(const FieldFormat& format, std::span<const unsigned char> bytes) {
  if (bytes.size() != sizeof(T)) throw Misfit(format.type, bytes.size());
  T value;
  std::memcpy(&value, bytes.data(), sizeof(T));
  return value;
}

}  // namespace

// Byte 0 holds the sign in its top bit; four 32-bit words follow, the most significant first, each
// with its low byte first. With 80, twelve zero bytes and 39 30 00 00 the last word is 0x3039, so
// the result is -12345 before the scale applies.
DecimalValue DecimalOf(std::span<const unsigned char> bytes, int precision, int scale) {
  if (bytes.size() != 17 || scale < 0 || scale > 38) throw Misfit(coltype::kDecimal, bytes.size());
  Uint128 value = 0;
  for (int word = 0; word < 4; ++word) {
    const unsigned char* p = bytes.data() + 1 + 4 * word;
    const std::uint32_t w = std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) |
                            (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
    value = (value << 32) | w;
  }
  // Tested while still unsigned, since 128 bits can hold more than the signed type used for the
  // negation below.
  if (value >= static_cast<Uint128>(PowerOfTen(kMaxDigits))) {
    throw Misfit(coltype::kDecimal, bytes.size());
  }
  const auto magnitude = static_cast<Int128>(value);
  return DecimalValue::Of((bytes[0] & 0x80) != 0 ? -magnitude : magnitude, precision, scale);
}

std::string DecodeText(const FieldFormat& format, std::span<const unsigned char> bytes,
                       bool* clean) {
  if (!format.jet3) return Ucs2Text(bytes.data(), bytes.size());
  return format.code_page != nullptr ? format.code_page->Decode(bytes, clean)
                                     : Cp1252ToUtf8(bytes.data(), bytes.size());
}

Variant DecodeField(const FieldFormat& format, std::span<const unsigned char> bytes, bool* clean) {
  switch (format.type) {
    case coltype::kByte:
      return Variant::Byte(Raw<std::uint8_t>(format, bytes));
    case coltype::kInteger:
      return Variant::Integer(Raw<std::int16_t>(format, bytes));
    case coltype::kLong:
    case coltype::kComplex:
      return Variant::Long(Raw<std::int32_t>(format, bytes));
    case coltype::kCurrency:
      return Variant::Money(Currency{Raw<std::int64_t>(format, bytes)});
    case coltype::kSingle:
      return Variant::Single(Raw<float>(format, bytes));
    case coltype::kDouble:
      return Variant::Double(Raw<double>(format, bytes));
    case coltype::kDateTime: {
      const double serial = Raw<double>(format, bytes);
      const auto date = Date::FromOleSerial(serial);
      if (!date) {
        throw Error(kUnrecognizedFormat,
                    fmt::format("A date of the file is damaged: {} is no date from the year 100 "
                                "to 9999.",
                                serial));
      }
      return Variant::DateTime(*date);
    }
    case coltype::kBinary:
      return Variant::Binary(Bytes(bytes.begin(), bytes.end()));
    case coltype::kText:
      return Variant::Text(DecodeText(format, bytes, clean));
    case coltype::kGuid: {
      if (bytes.size() != 16) throw Misfit(format.type, bytes.size());
      // Built in place: g++ 12 at -O3 warns falsely on "{" + std::string&&.
      std::string text = "{";
      text += GuidTextOf(std::span<const std::uint8_t, 16>(bytes.data(), 16));
      text += '}';
      return Variant::Text(std::move(text));
    }
    case coltype::kDecimal:
      return Variant::Decimal(DecimalOf(bytes, format.precision, format.scale));
    default:
      throw Error(
          kUnrecognizedFormat,
          fmt::format("The file holds a field of type {}, which cannot be read.", format.type));
  }
}

}  // namespace vesk::mdb
