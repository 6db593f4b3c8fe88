/*
 * Turns the current result of an executed ODBC statement into a typed, fully buffered result set.
 * The columns are described first, because the server type worked out for each one decides which C
 * type its values are fetched as and how they are converted. Rows are then fetched one at a time,
 * each cell going through that per-type choice, until the driver has no more. The statement handle
 * carries the position all through, so the description must come before the fetches, and moving to
 * a further result is left to the caller.
 */
#include "tools/veskdb/tds_result_set.h"

#include <fmt/format.h>
#include <sqlext.h>

#include <optional>
#include <string>

#include "dataaccess/date_text.h"
#include "dataaccess/odbc/diagnostics.h"
#include "dataaccess/odbc/result_columns.h"
#include "dataaccess/sqlserver/values/datetime_ticks.h"
#include "dataaccess/sqlserver/values/value.h"

namespace vesk::veskdb {

namespace {

using sqlserver::SqlType;
using sqlserver::SqlValue;
using sqlserver::TypeId;

struct Column {
  std::string name;
  SqlType type;
};

SqlType TypeOf(const std::string& type_name, SQLULEN size, SQLSMALLINT scale) {
  try {
    const bool exact = type_name == "decimal" || type_name == "numeric";
    // time, datetime2 and datetimeoffset: the digits of a second are the scale.
    const bool precise =
        type_name == "time" || type_name == "datetime2" || type_name == "datetimeoffset";
    std::optional<int> first, second;
    // For decimal(9,2) the driver gives size 9 and scale 2, which become the two numbers;
    // datetime2(3) passes only its scale, 3, since its size counts characters. Other types pass
    // neither.
    if (exact) {
      first = static_cast<int>(size);
      second = scale;
    } else if (precise) {
      first = scale;
    }
    // An unknown type may show as an empty result or as an Error; both end in the default type, so
    // one odd column does not fail the whole result.
    const std::optional<SqlType> type = SqlType::FromSql(type_name, first, second, false);
    if (type) return *type;
  } catch (const Error&) {
  }
  // A type the stand-in does not store prints as the driver's text.
  return SqlType{};
}

std::vector<Column> Describe(SQLHSTMT stmt) {
  SQLSMALLINT count = 0;
  odbc::Check(SQLNumResultCols(stmt, &count), SQL_HANDLE_STMT, stmt, "Describing a result");
  std::vector<Column> columns(static_cast<std::size_t>(count));
  // ODBC numbers columns from 1, hence the n - 1 when storing.
  for (SQLUSMALLINT n = 1; n <= static_cast<SQLUSMALLINT>(count); ++n) {
    SQLCHAR name[512] = {};
    SQLSMALLINT name_length = 0, sql_type = 0, scale = 0, nullable = 0;
    SQLULEN size = 0;
    odbc::Check(SQLDescribeCol(stmt, n, name, sizeof name, &name_length, &sql_type, &size, &scale,
                               &nullable),
                SQL_HANDLE_STMT, stmt, "Describing a column");
    SQLCHAR type_name[128] = {};
    SQLSMALLINT type_length = 0;
    // The server's type name is asked for because the ODBC type code is too coarse: money, for
    // one, is reported as a decimal.
    SQLColAttribute(stmt, n, SQL_DESC_TYPE_NAME, type_name, sizeof type_name, &type_length,
                    nullptr);
    Column& column = columns[n - 1];
    // The driver reports the full length even when the name was cut to fit: 600 would give 511
    // bytes here, the last byte being the terminator's. A negative length counts as 0.
    column.name.assign(
        reinterpret_cast<const char*>(name),
        std::min<std::size_t>(static_cast<std::size_t>(std::max<SQLSMALLINT>(name_length, 0)),
                              sizeof name - 1));
    column.type = TypeOf(reinterpret_cast<const char*>(type_name), size, scale);
  }
  return columns;
}

// The value in the form the stand-in holds for the column's type.
SqlValue ReadValue(SQLHSTMT stmt, SQLUSMALLINT n, const SqlType& type) {
  const auto text_or_null = [&](SQLSMALLINT c_type) -> SqlValue {
    std::optional<std::string> value = odbc::ReadLong(stmt, n, c_type);
    // NULL becomes an empty SqlValue, distinct from a string of no characters.
    if (!value) return {};
    if (c_type == SQL_C_BINARY) return Bytes(value->begin(), value->end());
    return std::move(*value);
  };
  if (type.IsInteger() || type.id == TypeId::kBit) {
    const auto v = odbc::ReadFixed<SQLBIGINT>(stmt, n, SQL_C_SBIGINT);
    return v ? SqlValue(static_cast<std::int64_t>(*v)) : SqlValue();
  }
  if (type.id == TypeId::kFloat || type.id == TypeId::kReal) {
    const auto v = odbc::ReadFixed<SQLDOUBLE>(stmt, n, SQL_C_DOUBLE);
    return v ? SqlValue(*v) : SqlValue();
  }
  if (type.IsExactDecimal() || type.id == TypeId::kMoney || type.id == TypeId::kSmallMoney) {
    // Exact digits as text: a double would round wide decimals.
    const std::optional<std::string> digits = odbc::ReadLong(stmt, n, SQL_C_CHAR);
    if (!digits) return {};
    sqlserver::Literal literal;
    literal.kind = sqlserver::Literal::Kind::kDecimal;
    literal.text = *digits;
    return sqlserver::LiteralToStorage(literal, type);
  }
  if (type.IsPreciseTime()) {
    // As the driver's text, every digit of it, then held as the stand-in holds it.
    const std::optional<std::string> text = odbc::ReadLong(stmt, n, SQL_C_CHAR);
    if (!text) return {};
    sqlserver::Literal literal;
    literal.kind = sqlserver::Literal::Kind::kString;
    literal.text = *text;
    // The driver writes a year before 1000 with fewer digits, which would read as a
    // two-digit year.
    const std::size_t dash = literal.text.find('-');
    // A year 999 arrives as "999-01-01", with the dash at 3, and gets one zero: "0999-01-01". A
    // time has no year to pad.
    if (type.id != TypeId::kTime && dash != std::string::npos && dash < 4) {
      literal.text.insert(0, 4 - dash, '0');
    }
    return sqlserver::LiteralToStorage(literal, type);
  }
  if (type.IsDateTime()) {
    const auto t = odbc::ReadFixed<SQL_TIMESTAMP_STRUCT>(stmt, n, SQL_C_TYPE_TIMESTAMP);
    if (!t) return {};
    const DateParts parts{t->year, t->month, t->day, t->hour, t->minute, t->second};
    // A datetime's ticks past the second, as the in-process instance prints them.
    if (type.id == TypeId::kDateTime) {
      // ODBC's fraction is in billionths of a second, so .007 arrives as 7000000, while a datetime
      // holds steps of 1/300 second.
      return sqlserver::DateTimeHeldText(sqlserver::RoundToDateTime(parts, t->fraction));
    }
    return DateText(parts,
                    type.id == TypeId::kDate ? DateTextForm::kDateOnly : DateTextForm::kDateTime);
  }
  // The server's timestamp is a row version of eight bytes, not a point in time, so it is read as
  // binary.
  if (type.IsBinaryType() || type.id == TypeId::kTimestamp) return text_or_null(SQL_C_BINARY);
  return text_or_null(SQL_C_CHAR);
}

}  // namespace

sqlserver::ResultSet ReadResultSet(SQLHSTMT stmt) {
  const std::vector<Column> columns = Describe(stmt);
  sqlserver::ResultSet result;
  for (const Column& c : columns) {
    sqlserver::ResultColumn column;
    column.name = c.name;
    column.type = c.type;
    result.columns.push_back(std::move(column));
  }
  for (;;) {
    const SQLRETURN rc = SQLFetch(stmt);
    // The end of the rows is tested before the check, as it is not a failure.
    if (rc == SQL_NO_DATA) break;
    odbc::Check(rc, SQL_HANDLE_STMT, stmt, "Fetching a row");
    std::vector<SqlValue> row;
    row.reserve(columns.size());
    // Cells are read left to right, the order many drivers insist on for unbound columns.
    for (std::size_t i = 0; i < columns.size(); ++i) {
      row.push_back(ReadValue(stmt, static_cast<SQLUSMALLINT>(i + 1), columns[i].type));
    }
    result.rows.push_back(std::move(row));
  }
  return result;
}

}  // namespace vesk::veskdb
