#pragma once

// A result set's columns as the driver describes them, and its values read as Variants
// of the kinds the in-process stand-in gives for the same column types.

#include <sql.h>

#include <optional>
#include <string>
#include <vector>

#include "dataaccess/odbc/diagnostics.h"
#include "dataaccess/variant.h"

namespace vesk::odbc {

struct ResultColumn {
  std::string name;
  SQLSMALLINT type = 0;   // ODBC SQL type
  std::string type_name;  // the server's: "money", "timestamp", ...
  SQLSMALLINT scale = 0;
  int precision = 0;  // the column size: a decimal's digits
};

std::vector<ResultColumn> DescribeColumns(SQLHSTMT stmt);

// A value of the current row that may be longer than one buffer, read in pieces as
// `c_type`; nullopt for Null.
std::optional<std::string> ReadLong(SQLHSTMT stmt, SQLUSMALLINT column, SQLSMALLINT c_type);

// A fixed-size value of the current row as `c_type`; nullopt for Null.
template <typename T>
std::optional<T> ReadFixed(SQLHSTMT stmt, SQLUSMALLINT column, SQLSMALLINT c_type) {
  T value{};
  SQLLEN indicator = 0;
  Check(SQLGetData(stmt, column, c_type, &value, sizeof value, &indicator), SQL_HANDLE_STMT, stmt,
        "Reading a value");
  if (indicator == SQL_NULL_DATA) return std::nullopt;
  return value;
}

// Fetches every row of the current result set.
std::vector<std::vector<Variant>> FetchAll(SQLHSTMT stmt, const std::vector<ResultColumn>& columns);

}  // namespace vesk::odbc
