/*
 * Turns a statement's current result set into rows of Variants. DescribeColumns must run first,
 * because the type it records for a column decides how ReadValue asks the driver for that column's
 * values. FetchAll then steps through the rows and reads each column once, with ReadFixed for
 * values of a fixed size and ReadLong for those that come as text or bytes. Null becomes a Null
 * Variant for every type, and driver failures go through Check.
 */
#include "dataaccess/odbc/result_columns.h"

#include <sqlext.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>

#include "dataaccess/ascii_text.h"
#include "dataaccess/odbc/diagnostics.h"

namespace vesk::odbc {

std::optional<std::string> ReadLong(SQLHSTMT stmt, SQLUSMALLINT column, SQLSMALLINT c_type) {
  std::string out;
  char buffer[8192];
  for (;;) {
    SQLLEN indicator = 0;
    // Each call gives the next piece of the value. A text of 10000 characters comes as 8191 with
    // SQL_SUCCESS_WITH_INFO, then as 1809 with SQL_SUCCESS, which ends the loop. An empty value
    // ends it at once and returns an empty string, not nullopt.
    const SQLRETURN rc = SQLGetData(stmt, column, c_type, buffer, sizeof buffer, &indicator);
    if (rc == SQL_NO_DATA) break;
    Check(rc, SQL_HANDLE_STMT, stmt, "Reading a value");
    // Tested before the length is used: the Null mark is negative and would turn into a huge size
    // below.
    if (indicator == SQL_NULL_DATA) return std::nullopt;
    // Text comes with a terminating NUL that is not part of it.
    const std::size_t room = c_type == SQL_C_CHAR ? sizeof buffer - 1 : sizeof buffer;
    // The indicator counts what was left before this call, not what the call delivered, so
    // anything above the room means a full buffer. A driver that cannot tell the length has filled
    // it too.
    const std::size_t got = indicator == SQL_NO_TOTAL || static_cast<std::size_t>(indicator) > room
                                ? room
                                : static_cast<std::size_t>(indicator);
    out.append(buffer, got);
    if (rc == SQL_SUCCESS) break;
  }
  return out;
}

namespace {

// "-12.3400" -> -123400
std::int64_t ScaledMoney(const std::string& text) {
  // The sign is kept apart because the whole part can be zero: "-0.5" gives whole 0 and fraction
  // 5000, hence -5000.
  const bool negative = !text.empty() && text.front() == '-';
  std::int64_t whole = 0, fraction = 0;
  int digits = 0;
  bool after_point = false;
  for (const char c : text) {
    if (c == '.') {
      after_point = true;
    } else if (c >= '0' && c <= '9') {
      if (!after_point) {
        whole = whole * 10 + (c - '0');
      } else if (digits < 4) {
        fraction = fraction * 10 + (c - '0');
        ++digits;
      }
    }
  }
  // Fills up short fractions: "12.5" has fraction 5 after one digit, which becomes 5000 and gives
  // 125000.
  for (; digits < 4; ++digits) fraction *= 10;
  const std::int64_t scaled = whole * 10000 + fraction;
  return negative ? -scaled : scaled;
}

Variant ReadValue(SQLHSTMT stmt, SQLUSMALLINT n, const ResultColumn& column) {
  const auto or_null = [](const auto& value, auto make) {
    return value ? make(*value) : Variant::Null();
  };
  switch (column.type) {
    case SQL_BIT:
      return or_null(ReadFixed<SQLINTEGER>(stmt, n, SQL_C_SLONG),
                     [](SQLINTEGER v) { return Variant::Boolean(v != 0); });
    case SQL_TINYINT:
      // Read as 32 bits because the server's tinyint is unsigned: 200 would not fit a signed byte.
      return or_null(ReadFixed<SQLINTEGER>(stmt, n, SQL_C_SLONG),
                     [](SQLINTEGER v) { return Variant::Byte(static_cast<std::uint8_t>(v)); });
    case SQL_SMALLINT:
      return or_null(ReadFixed<SQLINTEGER>(stmt, n, SQL_C_SLONG),
                     [](SQLINTEGER v) { return Variant::Integer(static_cast<std::int16_t>(v)); });
    case SQL_INTEGER:
      return or_null(ReadFixed<SQLINTEGER>(stmt, n, SQL_C_SLONG),
                     [](SQLINTEGER v) { return Variant::Long(v); });
    case SQL_BIGINT:
      return or_null(ReadFixed<SQLBIGINT>(stmt, n, SQL_C_SBIGINT),
                     [](SQLBIGINT v) { return Variant::BigInt(v); });
    case SQL_REAL:
      return or_null(ReadFixed<SQLREAL>(stmt, n, SQL_C_FLOAT),
                     [](SQLREAL v) { return Variant::Single(v); });
    case SQL_FLOAT:
    case SQL_DOUBLE:
      return or_null(ReadFixed<SQLDOUBLE>(stmt, n, SQL_C_DOUBLE),
                     [](SQLDOUBLE v) { return Variant::Double(v); });
    case SQL_DECIMAL:
    case SQL_NUMERIC: {
      // Read as text, since a double would lose digits.
      const std::optional<std::string> text = ReadLong(stmt, n, SQL_C_CHAR);
      if (!text) return Variant::Null();
      // The driver reports money under a decimal SQL type, so only the server's type name tells
      // them apart.
      const std::string type = Lower(column.type_name);
      if (type == "money" || type == "smallmoney") return Variant::Money({ScaledMoney(*text)});
      // Decimal and numeric arrive exactly, as the stand-in gives them.
      if (const auto exact = ParseDecimal(*text)) {
        const int scale = column.scale > 0 ? column.scale : 0;
        if (const auto unscaled = Rescale(*exact, scale, Rounding::kHalfAwayFromZero)) {
          // 12.5 in a decimal(5,2) column becomes 1250 at scale 2: four digits, so the column's
          // precision of 5 stands. The maximum keeps the precision from falling below the digits
          // or the scale.
          const int digits = DigitCount(*unscaled);
          return Variant::Decimal(
              DecimalValue::Of(*unscaled, std::max({column.precision, digits, scale}), scale));
        }
      }
      // Text that cannot be parsed or rescaled still gives a number, though only an approximate
      // one.
      return Variant::Double(std::strtod(text->c_str(), nullptr));
    }
    case SQL_TYPE_TIMESTAMP:
    case SQL_TYPE_DATE:
      // A date column is read as a timestamp too, with its time at midnight. Fractions of a second
      // are not carried over.
      return or_null(ReadFixed<SQL_TIMESTAMP_STRUCT>(stmt, n, SQL_C_TYPE_TIMESTAMP),
                     [](const SQL_TIMESTAMP_STRUCT& t) {
                       return Variant::DateTime(
                           Date::FromParts(t.year, t.month, t.day, t.hour, t.minute, t.second));
                     });
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY: {
      const std::optional<std::string> bytes = ReadLong(stmt, n, SQL_C_BINARY);
      if (!bytes) return Variant::Null();
      return Variant::Binary(Bytes(bytes->begin(), bytes->end()));
    }
    case SQL_GUID: {
      const std::optional<std::string> text = ReadLong(stmt, n, SQL_C_CHAR);
      // The braces are added here; the driver's text has none.
      return text ? Variant::Text("{" + *text + "}") : Variant::Null();
    }
    // Character columns and types without a case of their own come as the driver's text for them.
    default: {
      const std::optional<std::string> text = ReadLong(stmt, n, SQL_C_CHAR);
      return text ? Variant::Text(*text) : Variant::Null();
    }
  }
}

}  // namespace

std::vector<ResultColumn> DescribeColumns(SQLHSTMT stmt) {
  SQLSMALLINT count = 0;
  Check(SQLNumResultCols(stmt, &count), SQL_HANDLE_STMT, stmt, "Describing a result");
  std::vector<ResultColumn> columns(static_cast<std::size_t>(count));
  // ODBC numbers columns from 1, the vector from 0.
  for (SQLUSMALLINT n = 1; n <= static_cast<SQLUSMALLINT>(count); ++n) {
    ResultColumn& column = columns[n - 1];
    SQLCHAR name[512] = {};
    SQLSMALLINT name_length = 0, nullable = 0;
    SQLULEN size = 0;
    Check(SQLDescribeCol(stmt, n, name, sizeof name, &name_length, &column.type, &size,
                         &column.scale, &nullable),
          SQL_HANDLE_STMT, stmt, "Describing a column");
    column.precision = static_cast<int>(size);
    // The driver reports the full length even when it cut the name: one of 600 bytes is taken as
    // the 511 that fit.
    column.name.assign(
        reinterpret_cast<const char*>(name),
        std::min<std::size_t>(static_cast<std::size_t>(name_length), sizeof name - 1));
    SQLCHAR type_name[128] = {};
    SQLSMALLINT type_length = 0;
    // A failure here is let pass and leaves the type name empty; a money column is then read as a
    // plain decimal.
    if (SQL_SUCCEEDED(SQLColAttribute(stmt, n, SQL_DESC_TYPE_NAME, type_name, sizeof type_name,
                                      &type_length, nullptr))) {
      column.type_name = reinterpret_cast<const char*>(type_name);
    }
  }
  return columns;
}

std::vector<std::vector<Variant>> FetchAll(SQLHSTMT stmt,
                                           const std::vector<ResultColumn>& columns) {
  std::vector<std::vector<Variant>> rows;
  for (;;) {
    const SQLRETURN rc = SQLFetch(stmt);
    if (rc == SQL_NO_DATA) break;
    Check(rc, SQL_HANDLE_STMT, stmt, "Fetching a row");
    std::vector<Variant> row;
    row.reserve(columns.size());
    // Columns are read from left to right, since a driver may refuse SQLGetData on a column before
    // the last one read.
    for (std::size_t i = 0; i < columns.size(); ++i) {
      row.push_back(ReadValue(stmt, static_cast<SQLUSMALLINT>(i + 1), columns[i]));
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace vesk::odbc
