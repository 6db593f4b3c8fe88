#include "dataaccess/mdb/current_row.h"

namespace vesk::mdb {

bool CrackCurrentRow(MdbTableDef* table, std::vector<MdbField>& fields) {
  constexpr int kOffsetMask = 0x1FFF;  // the row start's flags are in the bits above
  int start = 0;
  std::size_t size = 0;
  return mdb_find_row(table->entry->mdb, static_cast<int>(table->cur_row) - 1, &start, &size) ==
             0 &&
         mdb_crack_row(table, start & kOffsetMask, size, fields.data()) >= 0;
}

}  // namespace vesk::mdb
