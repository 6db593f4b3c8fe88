#pragma once

// The raw fields of the row that libmdb's mdb_fetch_row has just accepted: libmdb's bound
// values are formatted text, cut at the bind size, so each reader cracks the row again.

#include <memory>
#include <vector>

// After the standard headers: mdbtools.h includes glib inside its extern "C", and glib
// brings C++ templates when they were not included before.
#include <mdbtools.h>

namespace vesk::mdb {

struct TableDefDeleter {
  void operator()(MdbTableDef* t) const { mdb_free_tabledef(t); }
};
using TableDefPtr = std::unique_ptr<MdbTableDef, TableDefDeleter>;

// Fills `fields` (one per column of `table`) from the current row; false when libmdb cannot
// find or crack it again.
bool CrackCurrentRow(MdbTableDef* table, std::vector<MdbField>& fields);

}  // namespace vesk::mdb
