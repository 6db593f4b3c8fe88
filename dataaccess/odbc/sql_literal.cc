#include "dataaccess/odbc/sql_literal.h"

#include <fmt/format.h>
#include <sqlext.h>

#include <cmath>
#include <cstdlib>

#include "dataaccess/sqlserver/errors.h"

namespace vesk::odbc {

namespace {

bool IsIntegerColumn(SQLSMALLINT type) {
  return type == SQL_INTEGER || type == SQL_SMALLINT || type == SQL_TINYINT || type == SQL_BIGINT ||
         type == SQL_BIT;
}

void AppendFloat(std::string& out, double value) {
  if (!std::isfinite(value)) {
    throw sqlserver::ConversionError(
        "The floating point value is out of the range of computer representation (8 bytes).");
  }
  // The shortest text that reads back as the same double; an exponent keeps it a float
  // literal rather than a numeric one.
  const std::string text = fmt::format("{}", value);
  out += text;
  if (text.find_first_of("eE") == std::string::npos) out += "E0";
}

bool IsCharacterColumn(SQLSMALLINT type) {
  return type == SQL_CHAR || type == SQL_VARCHAR || type == SQL_LONGVARCHAR || type == SQL_WCHAR ||
         type == SQL_WVARCHAR || type == SQL_WLONGVARCHAR;
}

void AppendMoney(std::string& out, std::int64_t scaled, SQLSMALLINT column_type) {
  if (IsCharacterColumn(column_type)) {
    // Money becomes text with two decimals, half away from zero, as the server writes it;
    // a numeric literal would keep all four.
    std::int64_t cents = scaled / 100;
    const std::int64_t rest = scaled % 100;
    if (rest >= 50) ++cents;
    if (rest <= -50) --cents;
    const std::uint64_t magnitude =
        cents < 0 ? 0 - static_cast<std::uint64_t>(cents) : static_cast<std::uint64_t>(cents);
    out += fmt::format("N'{}{}.{:02}'", cents < 0 ? "-" : "", magnitude / 100, magnitude % 100);
    return;
  }
  if (IsIntegerColumn(column_type)) {
    // Half away from zero, as money meets an integer column.
    const std::int64_t whole = scaled / 10000;
    const std::int64_t rest = scaled % 10000;
    std::int64_t rounded = whole;
    if (rest >= 5000) ++rounded;
    if (rest <= -5000) --rounded;
    out += fmt::format("{}", rounded);
    return;
  }
  const std::uint64_t magnitude =
      scaled < 0 ? 0 - static_cast<std::uint64_t>(scaled) : static_cast<std::uint64_t>(scaled);
  out += fmt::format("{}{}.{:04}", scaled < 0 ? "-" : "", magnitude / 10000, magnitude % 10000);
}

}  // namespace

std::string Enclosed(const std::string& text, char open, char close) {
  std::string out(1, open);
  for (const char c : text) {
    out += c;
    if (c == close) out += close;
  }
  return out + close;
}

void AppendLiteral(std::string& out, const Variant& value, SQLSMALLINT column_type) {
  switch (value.kind()) {
    case Variant::Kind::kNull:
      out += "NULL";
      return;
    case Variant::Kind::kBoolean:
      out += value.AsBoolean() ? "1" : "0";
      return;
    case Variant::Kind::kByte:
      out += fmt::format("{}", value.AsByte());
      return;
    case Variant::Kind::kInteger:
      out += fmt::format("{}", value.AsInteger());
      return;
    case Variant::Kind::kLong:
      out += fmt::format("{}", value.AsLong());
      return;
    case Variant::Kind::kBigInt:
      out += fmt::format("{}", value.AsBigInt());
      return;
    case Variant::Kind::kCurrency:
      AppendMoney(out, value.AsCurrency().scaled, column_type);
      return;
    case Variant::Kind::kSingle:
      AppendFloat(out, static_cast<double>(value.AsSingle()));
      return;
    case Variant::Kind::kDouble:
      AppendFloat(out, value.AsDouble());
      return;
    case Variant::Kind::kDate:
      out += '\'';
      out += value.AsDate().ToText();
      out += '\'';
      return;
    case Variant::Kind::kText:
      out += "N'";
      for (const char c : value.AsText()) {
        out += c;
        if (c == '\'') out += '\'';
      }
      out += '\'';
      return;
    case Variant::Kind::kDecimal:
      // A numeric literal of T-SQL: exact, whatever its digits.
      out += value.AsDecimal().ToText();
      return;
    case Variant::Kind::kBinary: {
      static constexpr char kHex[] = "0123456789ABCDEF";
      out += "0x";
      for (const std::uint8_t b : value.AsBinary()) {
        out += kHex[b >> 4];
        out += kHex[b & 0xF];
      }
      return;
    }
  }
}

}  // namespace vesk::odbc
