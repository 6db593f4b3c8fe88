#include "dataaccess/mdb/catalogue_check.h"

#include <fmt/format.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <unordered_set>
#include <vector>

#include "dataaccess/mdb/checked_rows.h"
#include "dataaccess/mdb/current_row.h"
#include "dataaccess/mdb/long_value.h"
#include "dataaccess/mdb/property_blocks.h"

namespace vesk::mdb {

namespace {

constexpr std::uint32_t kInline = kLongValueInline;
constexpr std::uint32_t kSingleRow = kLongValueSingleRow;
constexpr std::uint32_t kKindMask = 0xF0000000;

// Assembles one LvProp value as libmdb's mdb_ole_read_full does (a chain is followed
// until its next row is 0 or not there, whatever the header's length says), with the
// bounds libmdb lacks. `chain` is the column's next row, which libmdb keeps from one row
// to the next and follows again for a header of an unknown kind.
class PropertyValue {
 public:
  PropertyValue(MdbHandle* mdb, std::size_t max_bytes) : mdb_(mdb), max_bytes_(max_bytes) {}

  // The header is the 12 bytes at the field's start, whatever the field's size.
  std::optional<std::string> Read(const unsigned char* header, const unsigned char* field,
                                  std::size_t size, std::vector<unsigned char>& out) {
    out.clear();
    const std::uint32_t head = Le32(header);
    if (head & kInline) {
      if (size > MDB_MEMO_OVERHEAD) out.assign(field + MDB_MEMO_OVERHEAD, field + size);
      return std::nullopt;
    }
    if (head & kSingleRow) {
      chain_ = Le32(header + 4);
      if (const auto row = Row(chain_)) out.assign(row->first, row->first + row->second);
      return std::nullopt;
    }
    std::unordered_set<std::uint32_t> seen;
    if ((head & kKindMask) == 0) {
      chain_ = Le32(header + 4);
      const auto row = Row(chain_);
      if (!row || row->second < 4) return std::nullopt;
      seen.insert(chain_);
      out.assign(row->first + 4, row->first + row->second);
      chain_ = Le32(row->first);
    }
    while (chain_ != 0) {
      if (!seen.insert(chain_).second) return "a property value's chain of rows runs in a loop";
      const auto row = Row(chain_);
      if (!row || row->second < 4) break;
      if (out.size() + row->second - 4 > max_bytes_) {
        return fmt::format("a property value is longer than {} bytes", max_bytes_);
      }
      out.insert(out.end(), row->first + 4, row->first + row->second);
      chain_ = Le32(row->first);
    }
    return std::nullopt;
  }

 private:
  std::optional<std::pair<const unsigned char*, std::size_t>> Row(std::uint32_t pg_row) {
    void* buf = nullptr;
    int off = 0;
    std::size_t len = 0;
    if (mdb_find_pg_row(mdb_, static_cast<int>(pg_row), &buf, &off, &len) != 0) {
      return std::nullopt;
    }
    return std::make_pair(static_cast<const unsigned char*>(buf) + off, len);
  }

  MdbHandle* mdb_;
  std::size_t max_bytes_;
  std::uint32_t chain_ = 0;
};

}  // namespace

std::optional<std::string> CatalogueFault(MdbHandle* mdb, std::size_t max_bytes,
                                          std::optional<std::size_t>* entries) {
  // The catalogue as libmdb finds it: the table at page 2.
  MdbCatalogEntry catalogue{};
  catalogue.mdb = mdb;
  catalogue.object_type = MDB_TABLE;
  catalogue.table_pg = 2;
  std::snprintf(catalogue.object_name, sizeof catalogue.object_name, "%s", "MSysObjects");
  TableDefPtr table(mdb_read_table(&catalogue));
  // libmdb refuses such a catalogue by itself, before it reads a property.
  if (!table || mdb_read_columns(table.get()) == nullptr) return std::nullopt;
  int props = -1;
  for (guint i = 0; i < table->columns->len; ++i) {
    const auto* col = static_cast<MdbColumn*>(g_ptr_array_index(table->columns, i));
    if (std::strcmp(col->name, "LvProp") == 0) props = static_cast<int>(i);
  }
  if (props < 0) return std::nullopt;

  PropertyValue value(mdb, max_bytes);
  std::vector<MdbField> fields(table->num_cols);
  std::vector<unsigned char> block;
  CheckedRows rows(table.get());
  for (;;) {
    try {
      if (!rows.Next(fields)) break;
    } catch (const RowFault& fault) {
      return "the catalogue " + fault.why;
    }
    const MdbField* field = nullptr;
    for (const MdbField& f : fields) {
      if (f.colnum == props) field = &f;
    }
    if (field == nullptr || field->is_null) continue;
    if (field->start < 0 || field->siz < 0 ||
        field->start + MDB_MEMO_OVERHEAD > static_cast<int>(sizeof mdb->pg_buf) ||
        field->start + field->siz > mdb->fmt->pg_size) {
      return "a catalogue row's properties lie outside its page";
    }
    const unsigned char* at = mdb->pg_buf + field->start;
    if (auto fault = value.Read(at, at, static_cast<std::size_t>(field->siz), block)) {
      return fault;
    }
    if (auto fault = PropertyBlockFault(block)) return fault;
  }
  if (entries != nullptr) *entries = rows.count();
  return std::nullopt;
}

}  // namespace vesk::mdb
