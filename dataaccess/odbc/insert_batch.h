#pragma once

// Rows added to one table, kept until they fill one execute of a prepared multi-row
// INSERT, `VALUES (?, ?), (?, ?), ...`, within the server's 2,100 parameters a statement:
// a million rows cost a few thousand round trips rather than a million, and the server
// runs one statement for each execute rather than one a row. Rows of another table,
// another set of columns or values of another kind send what is kept first, so the order
// of rows is kept.

#include <sql.h>

#include <cstddef>
#include <string>
#include <vector>

#include "dataaccess/odbc/parameter_arrays.h"
#include "dataaccess/variant.h"

namespace vesk::odbc {

class InsertBatch {
 public:
  // SQL Server's bounds: 1,000 rows in one VALUES list, 2,100 parameters a statement.
  static constexpr std::size_t kMaxRows = 1000;
  static constexpr std::size_t kMaxParameters = 2100;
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

  bool Full() const { return rows_.size() >= max_rows_; }
  bool Empty() const { return rows_.empty(); }
  std::size_t RowCount() const { return rows_.size(); }
  bool HasColumns() const { return !columns_.empty(); }
  // The INSERT of the kept rows, a parameter marker a value; the same for every full batch.
  std::string Statement() const;
  // The kept rows laid out for binding.
  ParameterArrays Arrays() const { return ParameterArrays(kinds_, rows_); }
  void Clear();

 private:
  std::string table_;
  std::vector<Column> columns_;
  std::string text_;  // up to VALUES
  std::string row_markers_;
  std::size_t max_rows_ = kMaxRows;
  std::vector<ParameterKind> kinds_;
  std::vector<std::size_t> widths_;
  std::vector<std::vector<Variant>> rows_;
};

}  // namespace vesk::odbc
