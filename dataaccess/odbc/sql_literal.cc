#include "dataaccess/odbc/sql_literal.h"

#include <fmt/format.h>
#include <sqlext.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <string_view>

#include "dataaccess/ado_provider_errors.h"
#include "dataaccess/date_text.h"
#include "dataaccess/literal_forms.h"

namespace vesk::odbc {

namespace {

// A bit is no integer here: money meets it as any number does, whatever is not zero
// becoming 1, where rounding first would make 0.4 a 0.
bool IsIntegerColumn(SQLSMALLINT type) {
  return type == SQL_INTEGER || type == SQL_SMALLINT || type == SQL_TINYINT || type == SQL_BIGINT;
}

// Every value of a row copy is written here, a million rows' worth: numbers go straight
// into the statement's text, with no string of their own.
template <typename Integer>
void AppendInteger(std::string& out, Integer value) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, end);
}

void AppendFloat(std::string& out, double value) {
  if (!std::isfinite(value)) {
    throw ado::ConversionError(
        "The floating point value is out of the range of computer representation (8 bytes).");
  }
  // The shortest text that reads back as the same double; an exponent keeps it a float
  // literal rather than a numeric one.
  const std::size_t start = out.size();
  fmt::format_to(std::back_inserter(out), "{}", value);
  if (std::string_view(out).substr(start).find_first_of("eE") == std::string_view::npos) {
    out += "E0";
  }
}

bool IsCharacterColumn(SQLSMALLINT type) {
  return type == SQL_CHAR || type == SQL_VARCHAR || type == SQL_LONGVARCHAR || type == SQL_WCHAR ||
         type == SQL_WVARCHAR || type == SQL_WLONGVARCHAR;
}

// A server reads 'YYYY-MM-DD hh:mm:ss' into datetime and smalldatetime by the session's
// DATEFORMAT, which follows the login's language: under dmy a day of 12 or less swaps with
// the month. ISO 8601 with its 'T' reads the same under every language. A character
// column keeps the program's own date text.
void AppendDate(std::string& out, const Date& date, SQLSMALLINT column_type) {
  char text[19];
  out += '\'';
  if (WriteDateTimeText(PartsOf(date), text)) {
    if (!IsCharacterColumn(column_type)) text[10] = 'T';
    out.append(text, sizeof text);
  } else {
    out += date.ToText();
  }
  out += '\'';
}

// "YYYY-MM-DD" alone, the date-only text the program writes for a date.
bool IsDateOnlyText(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  for (const std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

bool IsDateColumn(SQLSMALLINT type) {
  return type == SQL_TYPE_TIMESTAMP || type == SQL_TYPE_DATE || type == SQL_DATETIME;
}

// N'...' with every quote doubled, copied a run of characters at a time. A date-only text
// meeting a date column goes unseparated (YYYYMMDD), which no DATEFORMAT reorders.
void AppendText(std::string& out, std::string_view text, SQLSMALLINT column_type) {
  if (IsDateColumn(column_type) && IsDateOnlyText(text)) {
    out += "N'";
    out.append(text.substr(0, 4));
    out.append(text.substr(5, 2));
    out.append(text.substr(8, 2));
    out += '\'';
    return;
  }
  out += 'N';
  AppendEnclosed(out, text, '\'', '\'');
}

void AppendMoney(std::string& out, std::int64_t scaled, SQLSMALLINT column_type) {
  if (IsCharacterColumn(column_type)) {
    // Money becomes text with two decimals, half away from zero, as the server writes it;
    // a numeric literal would keep all four.
    std::int64_t cents = scaled / 100;
    const std::int64_t rest = scaled % 100;
    if (rest >= 50) ++cents;
    if (rest <= -50) --cents;
    out += "N'";
    AppendScaled(out, cents, 2);
    out += '\'';
    return;
  }
  if (IsIntegerColumn(column_type)) {
    // Half away from zero, as money meets an integer column.
    const std::int64_t whole = scaled / 10000;
    const std::int64_t rest = scaled % 10000;
    std::int64_t rounded = whole;
    if (rest >= 5000) ++rounded;
    if (rest <= -5000) --rounded;
    AppendInteger(out, rounded);
    return;
  }
  AppendScaled(out, scaled, 4);
}

}  // namespace

void AppendLiteral(std::string& out, const Variant& value, SQLSMALLINT column_type) {
  switch (value.kind()) {
    case Variant::Kind::kNull:
      out += "NULL";
      return;
    case Variant::Kind::kBoolean:
      out += value.AsBoolean() ? "1" : "0";
      return;
    case Variant::Kind::kByte:
      AppendInteger(out, value.AsByte());
      return;
    case Variant::Kind::kInteger:
      AppendInteger(out, value.AsInteger());
      return;
    case Variant::Kind::kLong:
      AppendInteger(out, value.AsLong());
      return;
    case Variant::Kind::kBigInt:
      AppendInteger(out, value.AsBigInt());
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
      AppendDate(out, value.AsDate(), column_type);
      return;
    case Variant::Kind::kText:
      AppendText(out, value.AsText(), column_type);
      return;
    case Variant::Kind::kDecimal:
      // A numeric literal of T-SQL: exact, whatever its digits.
      out += value.AsDecimal().ToText();
      return;
    case Variant::Kind::kBinary:
      out += "0x";
      AppendHex(out, value.AsBinary());
      return;
  }
}

}  // namespace vesk::odbc
