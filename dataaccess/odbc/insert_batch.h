#pragma once

// Rows added to one table, kept until they fill one execute of a prepared INSERT with
// parameter arrays: a million rows cost a thousand round trips to the server rather than
// a million, and the server parses the INSERT once. Rows of another table, another set of
// columns or values of another kind send what is kept first, so the order of rows is kept.

#include <sql.h>

#include <cstddef>
#include <string>
#include <vector>

#include "dataaccess/odbc/parameter_arrays.h"
#include "dataaccess/variant.h"

namespace vesk::odbc {

class InsertBatch {
 public:
  static constexpr std::size_t kMaxRows = 1000;
  // The arrays of one execute: rows times the widest value of each column.
  static constexpr std::size_t kMaxArrayBytes = 8u << 20;

  struct Column {
    std::string name;
    SQLSMALLINT type;  // the column's ODBC SQL type, from the result's metadata
  };

  // Whether a row for `table` with `columns` continues the kept rows.
  bool Continues(const std::string& table, const std::vector<Column>& columns) const;
  // Starts over for `table` (written as it goes into T-SQL) over `columns`.
  void Start(const std::string& table, const std::vector<Column>& columns);
  // Adds one row of values in the order of the columns given to Start, unless it cannot
  // join the kept rows (a value of another kind than its column's so far, or arrays past
  // their bound): then it returns false and keeps nothing of it. A first row always joins.
  bool TryAdd(const std::vector<const Variant*>& values);

  bool Full() const { return rows_.size() >= kMaxRows; }
  bool Empty() const { return rows_.empty(); }
  std::size_t RowCount() const { return rows_.size(); }
  bool HasColumns() const { return !columns_.empty(); }
  // The INSERT with a parameter marker a column; the same for every batch of one Start.
  const std::string& Statement() const { return text_; }
  // The kept rows laid out for binding.
  ParameterArrays Arrays() const { return ParameterArrays(kinds_, rows_); }
  void Clear();

 private:
  std::string table_;
  std::vector<Column> columns_;
  std::string text_;
  std::vector<ParameterKind> kinds_;
  std::vector<std::size_t> widths_;
  std::vector<std::vector<Variant>> rows_;
};

}  // namespace vesk::odbc
