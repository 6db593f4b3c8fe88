#include "dataaccess/mdb/checked_rows.h"

#include <fmt/format.h>

#include <algorithm>
#include <climits>

#include "dataaccess/mdb/current_row.h"

namespace vesk::mdb {

namespace {

constexpr unsigned kOffsetMask = 0x1FFF;  // a row start's flags are in the bits above

unsigned Le16(const unsigned char* p) { return p[0] | (unsigned{p[1]} << 8); }

}  // namespace

std::optional<std::string> RowLayoutFault(MdbTableDef* table, unsigned row,
                                          const std::vector<MdbField>& fields) {
  MdbHandle* mdb = table->entry->mdb;
  const bool jet3 = IS_JET3(mdb);
  const unsigned char* pg = mdb->pg_buf;
  const auto pg_size = static_cast<unsigned>(mdb->fmt->pg_size);
  const unsigned rco = mdb->fmt->row_count_offset;
  const unsigned page = table->cur_phys_pg;
  const unsigned rows = Le16(pg + rco);
  const unsigned offsets_end = rco + 2 + 2 * rows;
  if (row >= rows || offsets_end > pg_size) {
    return fmt::format("has a page ({}) whose table of {} rows does not fit it", page, rows);
  }
  // Rows lie from the page's end downwards, each ending where the one before it begins.
  const unsigned start = Le16(pg + rco + 2 + 2 * row) & kOffsetMask;
  const unsigned end = row == 0 ? pg_size : Le16(pg + rco + 2 * row) & kOffsetMask;
  const auto where = [&] { return fmt::format("row {} of page {}", row, page); };
  if (start < offsets_end || start > end || end > pg_size) {
    return fmt::format("has a row ({}) outside its place in the page (bytes {} to {})", where(),
                       start, end);
  }
  const unsigned size = end - start;
  const unsigned count_size = jet3 ? 1 : 2;
  if (size <= count_size) return fmt::format("has a row ({}) too short for a row", where());
  const unsigned columns = jet3 ? pg[start] : Le16(pg + start);
  const unsigned bitmask = (columns + 7) / 8;
  if (columns == 0 || count_size + bitmask > size) {
    return fmt::format("has a row ({}) whose column count ({}) does not fit it", where(), columns);
  }
  // The row ends with its table of variable fields (when the table has such fields),
  // then the null mask; the fields lie between the column count and that table.
  unsigned data_end = size - bitmask;
  unsigned var_cols = 0;
  if (table->num_var_cols > 0) {
    if (jet3) {
      var_cols = pg[start + size - bitmask - 1];
      const unsigned jumps = (size - 1) / 256;
      const unsigned trailer = bitmask + 1 + jumps + var_cols + 1;
      if (var_cols > columns || count_size + trailer > size) {
        return fmt::format("has a row ({}) whose variable-column count ({}) does not fit it",
                           where(), var_cols);
      }
      data_end = size - trailer;
    } else {
      var_cols = Le16(pg + start + size - bitmask - 2);
      const unsigned trailer = bitmask + 2 + 2 * (var_cols + 1);
      if (var_cols > columns || count_size + trailer > size) {
        return fmt::format("has a row ({}) whose variable-column count ({}) does not fit it",
                           where(), var_cols);
      }
      data_end = size - trailer;
      unsigned previous = count_size;
      for (unsigned i = 0; i <= var_cols; ++i) {
        const unsigned offset = Le16(pg + start + size - bitmask - 4 - 2 * i);
        if (offset < previous || offset > data_end) {
          return fmt::format("has a row ({}) whose variable field {} lies outside it", where(), i);
        }
        previous = offset;
      }
    }
  }
  // A row holds every column the table had when it was written (a later column is not in
  // it, a deleted one still is): each column of the definition that is in the row must be
  // one of its fixed or one of its variable columns. libmdb reads a column the row's
  // counts leave out as Null.
  unsigned fixed_needed = 0;
  unsigned var_needed = 0;
  for (guint i = 0; i < table->columns->len; ++i) {
    const auto* col = static_cast<MdbColumn*>(g_ptr_array_index(table->columns, i));
    // col_num counts deleted columns too, as the row does (and names its null-mask bit).
    if (col->col_num < 0 || static_cast<unsigned>(col->col_num) >= columns) continue;
    if (col->is_fixed) {
      ++fixed_needed;
    } else {
      var_needed = std::max(var_needed, col->var_col_num + 1);
    }
  }
  if (var_cols < var_needed || columns - var_cols < fixed_needed) {
    return fmt::format(
        "has a row ({}) whose counts of columns ({}, {} of them variable) leave out columns it "
        "holds",
        where(), columns, var_cols);
  }
  // Every field libmdb found lies in the data of the row: the fixed fields first, then
  // the variable ones in their order, none overlapping the next.
  unsigned fixed_end = count_size;
  std::vector<std::pair<unsigned, std::pair<unsigned, unsigned>>> variable;  // number, extent
  for (const MdbField& f : fields) {
    if (f.is_null || f.siz == 0) continue;
    const auto* col = static_cast<MdbColumn*>(g_ptr_array_index(table->columns, f.colnum));
    if (f.start < static_cast<int>(start + count_size) || f.siz < 0 ||
        static_cast<unsigned>(f.start) - start + static_cast<unsigned>(f.siz) > data_end) {
      return fmt::format("has a row ({}) whose field '{}' lies outside it", where(), col->name);
    }
    const unsigned from = static_cast<unsigned>(f.start) - start;
    const unsigned to = from + static_cast<unsigned>(f.siz);
    if (col->is_fixed) {
      fixed_end = std::max(fixed_end, to);
    } else {
      variable.push_back({col->var_col_num, {from, to}});
    }
  }
  std::sort(variable.begin(), variable.end());
  unsigned previous = fixed_end;
  for (const auto& [number, extent] : variable) {
    if (extent.first < previous) {
      return fmt::format("has a row ({}) whose fields overlap", where());
    }
    previous = extent.second;
  }
  return std::nullopt;
}

CheckedRows::CheckedRows(MdbTableDef* table) : table_(table) { mdb_rewind_table(table); }

bool CheckedRows::Next(std::vector<MdbField>& fields) {
  // libmdb finds a table's pages through its usage map and reads a missing one as if it
  // were there: a damaged definition would crash the reader instead of refusing the file.
  if (table_->usage_map == nullptr || table_->map_sz == 0) {
    throw RowFault{"has no page map to find its rows by"};
  }
  if (!mdb_fetch_row(table_)) {
    if (count_ != table_->num_rows) {
      throw RowFault{fmt::format("holds {} rows that can be read where its definition counts {}",
                                 count_, table_->num_rows)};
    }
    return false;
  }
  if (!CrackCurrentRow(table_, fields)) {
    throw RowFault{fmt::format("has a row (row {} of page {}) that cannot be read again",
                               table_->cur_row - 1, table_->cur_phys_pg)};
  }
  if (auto fault = RowLayoutFault(table_, table_->cur_row - 1, fields)) throw RowFault{*fault};
  if (++count_ > table_->num_rows) {
    throw RowFault{
        fmt::format("holds more rows than the {} its definition counts", table_->num_rows)};
  }
  return true;
}

}  // namespace vesk::mdb
