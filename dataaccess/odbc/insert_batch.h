#pragma once

// Rows added to one table, kept until they fill a multi-row INSERT: a million rows cost a
// thousand round trips to the server rather than a million. Rows of another table or
// another set of columns send what is kept first, so the order of rows is kept.

#include <sql.h>

#include <cstddef>
#include <string>
#include <vector>

#include "dataaccess/variant.h"

namespace vesk::odbc {

class InsertBatch {
 public:
  // SQL Server takes at most 1,000 rows in one VALUES list.
  static constexpr std::size_t kMaxRows = 1000;
  static constexpr std::size_t kMaxTextBytes = 4u << 20;

  struct Column {
    std::string name;
    SQLSMALLINT type;
  };

  // Whether a row for `table` with `columns` continues the statement started last, also
  // after its rows were taken.
  bool Continues(const std::string& table, const std::vector<Column>& columns) const;
  // Starts a statement for `table` (written as it goes into T-SQL) over `columns`.
  void Start(const std::string& table, const std::vector<Column>& columns);
  // One row of values in the order of the columns given to Start.
  void AddRow(const std::vector<const Variant*>& values);

  bool Full() const { return rows_ >= kMaxRows || text_.size() >= kMaxTextBytes; }
  bool Empty() const { return rows_ == 0; }
  // The INSERT statement for the kept rows; the batch is empty afterwards, ready for more
  // rows of the same table.
  std::string Take();
  void Clear();

 private:
  std::string table_;
  std::vector<Column> columns_;
  std::string header_;  // up to VALUES
  std::string text_;
  std::size_t rows_ = 0;
  bool started_ = false;
};

}  // namespace vesk::odbc
