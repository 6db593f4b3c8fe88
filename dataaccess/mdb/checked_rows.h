#pragma once

// The rows of a genuine table, all of them or a failure. libmdb's mdb_fetch_row passes
// over a row it cannot find or crack without a word, cracks what it finds with few
// checks against the page, and goes on past a page of the table it cannot read. So each
// row it returns is checked here against its page (the row offset within the page and
// its neighbours, the column count, the variable-column count and table, every field
// inside the row), and the rows read are held to the count the table's definition
// records: a row lost or misread is a damaged table, never a shorter one.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// After the standard headers: mdbtools.h includes glib inside its extern "C", and glib
// brings C++ templates when they were not included before.
#include <mdbtools.h>

namespace vesk::mdb {

// Why the rows of a table cannot be read whole.
struct RowFault {
  std::string why;
};

class CheckedRows {
 public:
  // `table` has its columns read.
  explicit CheckedRows(MdbTableDef* table);

  // Fills `fields` (one per column) from the next row; false after the last row, when
  // as many rows were read as the definition counts. Throws RowFault.
  bool Next(std::vector<MdbField>& fields);

  std::size_t count() const { return count_; }

 private:
  MdbTableDef* table_;
  std::size_t count_ = 0;
};

// nullopt when row `row` of the page in `mdb->pg_buf` holds together as a row of `table`
// whose fields libmdb cracked into `fields`; otherwise what is wrong.
std::optional<std::string> RowLayoutFault(MdbTableDef* table, unsigned row,
                                          const std::vector<MdbField>& fields);

}  // namespace vesk::mdb
