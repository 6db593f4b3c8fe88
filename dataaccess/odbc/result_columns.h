#pragma once

// A result set's columns as the driver describes them, and its values read as Variants
// of the kinds the in-process stand-in gives for the same column types.

#include <sql.h>

#include <string>
#include <vector>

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

// Fetches every row of the current result set.
std::vector<std::vector<Variant>> FetchAll(SQLHSTMT stmt, const std::vector<ResultColumn>& columns);

}  // namespace vesk::odbc
