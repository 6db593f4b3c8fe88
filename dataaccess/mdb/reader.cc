/*
 * Opens a Jet or ACCDB file through libmdb and passes its tables on as definitions and decoded
 * rows. The constructor vets the catalogue, lets libmdb load it and collects the user table names;
 * ReadTable then looks a table up in that loaded catalogue. It reports the definition before any
 * row, and works from the raw bytes in libmdb's page buffer rather than from bound text. All calls
 * share the one libmdb handle and its buffers, so what they hand out is overwritten as reading
 * goes on.
 */
#include "dataaccess/mdb/reader.h"

#include <fmt/format.h>
#include <mdbtools.h>

#include "dataaccess/mdb/catalogue_check.h"
#include "dataaccess/mdb/current_row.h"
#include "dataaccess/mdb/errors.h"
#include "dataaccess/mdb/long_value.h"
#include "platform/error.h"

namespace vesk::mdb {

namespace {

constexpr unsigned char kPrimaryKeyIndex = 1;
constexpr unsigned char kForeignKeyIndex = 2;

Error Unreadable(const std::string& path, const std::string& why) {
  return Error(kUnrecognizedFormat,
               fmt::format("Unrecognized database format: '{}' {}.", path, why));
}

}  // namespace

// Owns the libmdb handle. It is a member of the reader, so a constructor that throws after
// mdb_open still closes the file.
struct GenuineReader::Handle {
  MdbHandle* mdb = nullptr;
  ~Handle() {
    if (mdb) mdb_close(mdb);
  }
};

GenuineReader::GenuineReader(const std::string& path, ReaderLimits limits)
    : handle_(std::make_unique<Handle>()), path_(path), limits_(limits) {
  handle_->mdb = mdb_open(path.c_str(), MDB_NOFLAGS);
  MdbHandle* mdb = handle_->mdb;
  if (mdb == nullptr) throw Unreadable(path, "is damaged or no Jet database");
  // The version only chooses the wording of the failure, since encryption is a likely cause for an
  // ACCDB alone.
  const bool ace = mdb->f->jet_version >= MDB_VER_ACCDB_2007;
  // An encrypted ACCDB opens in libmdb, with an unreadable catalogue or none at all.
  const char* const encrypted_or_damaged =
      ace ? "is encrypted or damaged (an encrypted ACCDB cannot be read)"
          : "has a damaged catalogue";
  // libmdb trusts the catalogue's property blocks; one it could not read safely ends here.
  if (const auto fault = CatalogueFault(mdb, limits.max_value_bytes)) {
    throw Unreadable(path, "has a damaged catalogue: " + *fault);
  }
  if (mdb_read_catalog(mdb, MDB_ANY) == nullptr || mdb->catalog == nullptr) {
    throw Unreadable(path, encrypted_or_damaged);
  }
  // Serves as proof that the catalogue was really readable: a file with no tables of its own
  // passes, one whose catalogue lists no system table does not.
  bool has_system_tables = false;
  for (guint i = 0; i < mdb->catalog->len; ++i) {
    auto* entry = static_cast<MdbCatalogEntry*>(g_ptr_array_index(mdb->catalog, i));
    if (entry->object_type != MDB_TABLE) continue;
    if (mdb_is_user_table(entry)) {
      tables_.emplace_back(entry->object_name);
    } else {
      has_system_tables = true;
    }
  }
  // Every genuine file lists its own MSys tables.
  if (!has_system_tables) throw Unreadable(path, encrypted_or_damaged);
}

// Defined here because destroying the unique_ptr needs the complete Handle type.
GenuineReader::~GenuineReader() = default;

void GenuineReader::ReadTable(const std::string& name,
                              const std::function<void(const GenuineTable&)>& on_table,
                              const std::function<void(const std::vector<Variant>&)>& on_row) {
  MdbHandle* mdb = handle_->mdb;
  MdbCatalogEntry* entry = nullptr;
  for (guint i = 0; i < mdb->catalog->len && entry == nullptr; ++i) {
    auto* e = static_cast<MdbCatalogEntry*>(g_ptr_array_index(mdb->catalog, i));
    // The name must match exactly, case included, and the first match wins. System tables are not
    // excluded, so they can be read by name although TableNames leaves them out.
    if (e->object_type == MDB_TABLE && name == e->object_name) entry = e;
  }
  if (entry == nullptr) throw Unreadable(path_, fmt::format("has no table '{}'", name));
  TableDefPtr table(mdb_read_table(entry));
  if (!table || mdb_read_columns(table.get()) == nullptr) {
    throw Unreadable(path_, fmt::format("has a damaged definition of the table '{}'", name));
  }
  const bool jet3 = mdb->f->jet_version == MDB_VER_JET3;

  GenuineTable def;
  def.name = name;
  // Runs parallel to def.columns: the same column number indexes both, and the value slots of a
  // row too.
  std::vector<FieldFormat> formats;
  for (guint i = 0; i < table->columns->len; ++i) {
    const auto* col = static_cast<MdbColumn*>(g_ptr_array_index(table->columns, i));
    GenuineColumn c;
    c.name = col->name;
    c.type = col->col_type;
    c.size = col->col_size;
    // Jet 4 keeps a text field's size in bytes of UCS-2.
    if (c.type == coltype::kText && !jet3) c.size /= 2;
    // libmdb's names for the two are the wrong way round: col_prec holds the scale (its
    // own decimal formatting uses it so).
    c.precision = col->col_scale;
    c.scale = col->col_prec;
    c.auto_number = col->is_long_auto != 0;
    def.columns.push_back(c);
    formats.push_back(FieldFormat{c.type, c.precision, c.scale, jet3});
  }
  // mdb_read_indices returns nothing useful in this libmdb; what it read is in
  // table->indices.
  mdb_read_indices(table.get());
  if (table->indices != nullptr) {
    for (guint i = 0; i < table->indices->len; ++i) {
      const auto* idx = static_cast<MdbIndex*>(g_ptr_array_index(table->indices, i));
      // Indexes of this type are left out of the definition altogether.
      if (idx->index_type == kForeignKeyIndex) continue;
      GenuineIndex index;
      index.name = idx->name;
      index.primary = idx->index_type == kPrimaryKeyIndex;
      // A primary key counts as unique even when its flags do not say so.
      index.unique = index.primary || (idx->flags & MDB_IDX_UNIQUE) != 0;
      // The key count is checked before key_col_num is indexed, as that array has room for
      // MDB_MAX_IDX_COLS entries.
      bool valid = idx->num_keys > 0 && idx->num_keys <= MDB_MAX_IDX_COLS;
      for (unsigned k = 0; valid && k < idx->num_keys; ++k) {
        // Column numbers in the index start at 1, so 3 names def.columns[2], and 0 becomes -1 and
        // is rejected. One bad number drops the whole index, without failing the table.
        const int col = idx->key_col_num[k] - 1;
        valid = col >= 0 && col < static_cast<int>(def.columns.size());
        if (valid) index.columns.push_back(def.columns[static_cast<std::size_t>(col)].name);
      }
      if (valid) def.indexes.push_back(std::move(index));
    }
  }
  on_table(def);

  // Follows the row pointers of memo and OLE values. libmdb loads the page into its alternate
  // buffer, so the current row in pg_buf survives, but the next call overwrites the span returned
  // here.
  const RowFetcher fetch =
      [mdb](std::uint32_t pg_row) -> std::optional<std::span<const unsigned char>> {
    void* buf = nullptr;
    int off = 0;
    std::size_t len = 0;
    if (mdb_find_pg_row(mdb, static_cast<int>(pg_row), &buf, &off, &len) != 0) return std::nullopt;
    return std::span<const unsigned char>(static_cast<const unsigned char*>(buf) + off, len);
  };

  std::vector<MdbField> fields(table->num_cols);
  // One vector serves all rows, so on_row must copy whatever it wants to keep beyond its call.
  std::vector<Variant> values(def.columns.size());
  mdb_rewind_table(table.get());
  while (mdb_fetch_row(table.get())) {
    // The row that mdb_fetch_row accepted is cracked again for its raw fields: libmdb's
    // bound values are formatted text, cut at the bind size.
    if (!CrackCurrentRow(table.get(), fields)) {
      throw Unreadable(path_, fmt::format("has a damaged row in the table '{}'", name));
    }
    for (std::size_t i = 0; i < def.columns.size(); ++i) {
      const MdbField& f = fields[i];
      // The field's own column number, not its position i, picks the format and the slot.
      const FieldFormat& format = formats[static_cast<std::size_t>(f.colnum)];
      Variant& v = values[static_cast<std::size_t>(f.colnum)];
      // Jet keeps a Yes/No value in the row's null bitmap, so a "null" bit means False. This test
      // must come before the general one for Null, or False would be read as Null.
      if (format.type == coltype::kBoolean) {
        v = Variant::Boolean(!f.is_null);
        continue;
      }
      if (f.is_null) {
        v = Variant::Null();
        continue;
      }
      // The field must lie within one page before a span is made over it: with 4096-byte pages,
      // start 4090 and size 10 end at 4100 and are refused.
      if (f.start < 0 || f.siz < 0 || f.start + f.siz > mdb->fmt->pg_size) {
        throw Unreadable(path_, fmt::format("has a damaged row in the table '{}'", name));
      }
      const std::span<const unsigned char> bytes(mdb->pg_buf + f.start,
                                                 static_cast<std::size_t>(f.siz));
      if (format.type == coltype::kMemo || format.type == coltype::kLongBinary) {
        // For these two types the row holds only the value's header, or the header with inline
        // data, so the whole value is gathered before it is decoded.
        Bytes whole = ReadLongValue(bytes, fetch, limits_.max_value_bytes);
        v = format.type == coltype::kMemo ? Variant::Text(DecodeText(format, whole))
                                          : Variant::Binary(std::move(whole));
      } else {
        v = DecodeField(format, bytes);
      }
    }
    on_row(values);
  }
}

}  // namespace vesk::mdb
