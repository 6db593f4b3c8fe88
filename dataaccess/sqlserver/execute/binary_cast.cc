/*
 * Converts between text and binary for an explicit cast, either by the encoded bytes of the
 * characters or by hexadecimal digits. TextBinaryCast first decides from both types and the held
 * value whether the pair is its concern, then checks the style, then converts in the direction
 * found. The result is not yet cut to the target's length.
 */
#include "dataaccess/sqlserver/execute/binary_cast.h"

#include <fmt/format.h>

#include <string_view>

#include "dataaccess/literal_forms.h"
#include "dataaccess/sqlserver/errors.h"
#include "dataaccess/text_encoding.h"
#include "dataaccess/windows_1252.h"

namespace vesk::sqlserver {

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Two digits make a byte, so "1F" gives 1 * 16 + 15 = 31. An odd count or a foreign character
// refuses the whole text; no digits give no bytes.
std::optional<Bytes> ReadHex(std::string_view text, bool prefixed) {
  if (prefixed) {
    if (text.size() < 2 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) {
      return std::nullopt;
    }
    text.remove_prefix(2);
  }
  if (text.size() % 2 != 0) return std::nullopt;
  Bytes bytes;
  bytes.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int high = HexDigit(text[i]), low = HexDigit(text[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes.push_back(static_cast<std::uint8_t>(high << 4 | low));
  }
  return bytes;
}

}  // namespace

std::optional<SqlValue> TextBinaryCast(const Scalar& value, const SqlType& to,
                                       std::optional<std::int64_t> style) {
  const SqlType& from = value.type;
  const std::string* text = std::get_if<std::string>(&value.value);
  const Bytes* bytes = std::get_if<Bytes>(&value.value);
  const bool to_binary = from.IsCharacter() && to.IsBinaryType() && text;
  // Returning before the style check lets a cast between other types carry its date style through
  // here without an error.
  if (!to_binary && !(from.IsBinaryType() && to.IsCharacter() && bytes)) return std::nullopt;
  const std::int64_t number = style.value_or(0);
  if (number != 0 && number != 1 && number != 2) {
    throw CommandError<msg::kNotValidStyleNumberWhenConverting>(number, from.Name(), to.Name());
  }
  if (to_binary) {
    if (number == 0) return from.IsNational() ? Utf8ToUtf16(*text) : Utf8ToCp1252(*text);
    if (std::optional<Bytes> read = ReadHex(*text, number == 1)) return *read;
    throw ConversionError<msg::kErrorConvertingDataType>(from.Name(), to.Name());
  }
  if (number == 0) {
    return to.IsNational() ? Utf16ToUtf8(bytes->data(), bytes->size())
                           : Cp1252ToUtf8(bytes->data(), bytes->size());
  }
  std::string hex = number == 1 ? "0x" : "";
  AppendHex(hex, *bytes);
  return hex;
}

}  // namespace vesk::sqlserver
