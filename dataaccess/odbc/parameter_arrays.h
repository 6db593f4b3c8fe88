#pragma once

// Rows of values bound to a prepared statement as one array per parameter (column-wise
// binding), so that one execute sends them all. Each value goes as the kind of parameter
// that carries the literal the server would have read for it: whole numbers as bigint,
// floats as float, money as decimal(19,4), text as nvarchar, dates as their text, bytes
// as varbinary. The server then converts it to the column's type as it converts that
// literal, and a copy through ODBC stores what a copy in-process stores.

#include <sql.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "dataaccess/variant.h"

namespace vesk::odbc {

enum class ParameterKind : std::uint8_t {
  kAny,  // only Nulls so far: they fit every kind
  kInteger,
  kFloat,
  kDecimal,
  kNationalText,
  kText,
  kBinary,
};

// `value` as it is sent to a column of ODBC SQL type `column_type`. Money becomes what
// the server's conversion of money makes of it where a decimal parameter would come out
// otherwise: rounded to a whole number for an integer column, text with two decimals for
// a character column.
Variant ForColumn(const Variant& value, SQLSMALLINT column_type);

// The kind `value` goes as; kAny for Null.
ParameterKind KindOf(const Variant& value);

// The bytes `value` takes in its array: the same for every value of a fixed-size kind.
std::size_t WidthOf(const Variant& value, ParameterKind kind);

class ParameterArrays {
 public:
  // Lays out `rows` (each one value a column, of the column's kind or Null). Throws
  // vesk::Error for a float that is not finite, before anything is sent.
  ParameterArrays(const std::vector<ParameterKind>& kinds,
                  const std::vector<std::vector<Variant>>& rows);
  ParameterArrays(const ParameterArrays&) = delete;
  ParameterArrays& operator=(const ParameterArrays&) = delete;

  // Binds every array to `stmt` and sets the number of rows; the arrays must outlive the
  // statement's execute.
  void Bind(SQLHSTMT stmt);

 private:
  struct Array {
    ParameterKind kind = ParameterKind::kAny;
    std::size_t width = 0;
    std::vector<char> data;       // rows * width
    std::vector<SQLLEN> lengths;  // one a row: the value's length or SQL_NULL_DATA
  };

  std::size_t rows_ = 0;
  std::vector<Array> arrays_;
};

}  // namespace vesk::odbc
