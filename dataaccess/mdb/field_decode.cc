#include "dataaccess/mdb/field_decode.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#include "dataaccess/mdb/errors.h"
#include "dataaccess/mdb/text_decode.h"
#include "platform/error.h"

namespace vesk::mdb {

namespace {

__extension__ typedef unsigned __int128 Uint128;

Error Misfit(int type, std::size_t size) {
  return Error(
      kUnrecognizedFormat,
      fmt::format("A value of the file is damaged: {} bytes for a field of type {}.", size, type));
}

template <typename T>
T Raw(const FieldFormat& format, std::span<const unsigned char> bytes) {
  if (bytes.size() != sizeof(T)) throw Misfit(format.type, bytes.size());
  T value;
  std::memcpy(&value, bytes.data(), sizeof(T));
  return value;
}

std::string GuidText(std::span<const unsigned char> b) {
  return fmt::format(
      "{{{:02X}{:02X}{:02X}{:02X}-{:02X}{:02X}-{:02X}{:02X}-{:02X}{:02X}-{:02X}{:02X}{:02X}{:02X}"
      "{:02X}{:02X}}}",
      b[3], b[2], b[1], b[0], b[5], b[4], b[7], b[6], b[8], b[9], b[10], b[11], b[12], b[13], b[14],
      b[15]);
}

}  // namespace

std::string DecimalText(std::span<const unsigned char> bytes, int scale) {
  if (bytes.size() != 17 || scale < 0 || scale > 38) throw Misfit(coltype::kDecimal, bytes.size());
  Uint128 value = 0;
  for (int word = 0; word < 4; ++word) {
    const unsigned char* p = bytes.data() + 1 + 4 * word;
    const std::uint32_t w = std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) |
                            (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
    value = (value << 32) | w;
  }
  std::string reversed;  // least significant digit first
  do {
    reversed += static_cast<char>('0' + static_cast<int>(value % 10));
    value /= 10;
  } while (value != 0);
  const auto places = static_cast<std::size_t>(scale);
  if (reversed.size() <= places) reversed.append(places + 1 - reversed.size(), '0');
  const bool zero = reversed.find_first_not_of('0') == std::string::npos;
  std::string text = (bytes[0] & 0x80) && !zero ? "-" : "";
  for (std::size_t i = reversed.size(); i-- > 0;) {
    text += reversed[i];
    if (i == places && places > 0) text += '.';
  }
  return text;
}

std::string DecodeText(const FieldFormat& format, std::span<const unsigned char> bytes) {
  return format.jet3 ? Cp1252Text(bytes.data(), bytes.size())
                     : Ucs2Text(bytes.data(), bytes.size());
}

Variant DecodeField(const FieldFormat& format, std::span<const unsigned char> bytes) {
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
      return Variant::Text(DecodeText(format, bytes));
    case coltype::kGuid:
      if (bytes.size() != 16) throw Misfit(format.type, bytes.size());
      return Variant::Text(GuidText(bytes));
    case coltype::kDecimal:
      return Variant::Text(DecimalText(bytes, format.scale));
    default:
      throw Error(
          kUnrecognizedFormat,
          fmt::format("The file holds a field of type {}, which cannot be read.", format.type));
  }
}

}  // namespace vesk::mdb
