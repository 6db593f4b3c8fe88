#include "dataaccess/mdb/reader.h"

#include <fmt/format.h>
#include <mdbtools.h>

#include <algorithm>
#include <optional>

#include "dataaccess/mdb/catalogue_check.h"
#include "dataaccess/mdb/checked_rows.h"
#include "dataaccess/mdb/current_row.h"
#include "dataaccess/mdb/errors.h"
#include "dataaccess/mdb/long_value.h"
#include "platform/error.h"

namespace vesk::mdb {

namespace {

constexpr unsigned char kPrimaryKeyIndex = 1;
constexpr unsigned char kForeignKeyIndex = 2;
constexpr std::size_t kRowsBetweenChecks = 1024;
constexpr std::string_view kUnusedRealIndex = "ERROR: can't find index #";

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
    : handle_(std::make_unique<Handle>()),
      path_(path),
      limits_(limits),
      code_page_(limits.jet3_code_page) {
  handle_->mdb = mdb_open(path.c_str(), MDB_NOFLAGS);
  MdbHandle* mdb = handle_->mdb;
  if (mdb == nullptr) throw Unreadable(path, "is damaged or no Jet database");
  CheckQuiet("");
  const bool ace = mdb->f->jet_version >= MDB_VER_ACCDB_2007;
  // An encrypted ACCDB opens in libmdb, with an unreadable catalogue or none at all.
  const char* const encrypted_or_damaged =
      ace ? "is encrypted or damaged (an encrypted ACCDB cannot be read)"
          : "has a damaged catalogue";
  // The catalogue's definition is page 2; in an encrypted ACCDB it is no definition at
  // all (libmdb reads the file's pages as they are stored).
  if (ace && (mdb_read_pg(mdb, 2) != mdb->fmt->pg_size || mdb->pg_buf[0] != MDB_PAGE_TABLE)) {
    throw Unreadable(path, encrypted_or_damaged);
  }
  // libmdb trusts the catalogue's property blocks; one it could not read safely ends here.
  std::optional<std::size_t> entries;
  if (const auto fault = CatalogueFault(mdb, limits.max_value_bytes, &entries)) {
    throw Unreadable(path, "has a damaged catalogue: " + *fault);
  }
  CheckQuiet("");
  if (mdb_read_catalog(mdb, MDB_ANY) == nullptr || mdb->catalog == nullptr) {
    throw Unreadable(path, encrypted_or_damaged);
  }
  CheckQuiet("");
  // Each catalogue row is one object: a table the catalogue lost would be a table the
  // import leaves out.
  if (entries && *entries != mdb->catalog->len) {
    throw Unreadable(path, fmt::format("has a damaged catalogue: it lists {} of its {} objects",
                                       mdb->catalog->len, *entries));
  }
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

bool GenuineReader::jet3() const { return handle_->mdb->f->jet_version == MDB_VER_JET3; }

void GenuineReader::CheckQuiet(const std::string& table) const {
  if (!limits_.take_warnings) return;
  std::string reports = limits_.take_warnings();
  std::string report;
  for (std::size_t at = 0; at < reports.size() && report.empty();) {
    const std::size_t end = std::min(reports.find('\n', at), reports.size());
    std::string line = reports.substr(at, end - at);
    at = end + 1;
    // The one report that is no fault of the file: a real index that no index of the
    // table uses any more (what deleting an indexed field leaves in a genuine file).
    // libmdb passes over it, and the indexes that are carried are checked column by
    // column below.
    if (line.starts_with(kUnusedRealIndex)) continue;
    report = std::move(line);
  }
  if (report.empty()) return;
  throw Unreadable(path_, table.empty()
                              ? fmt::format("is damaged (MDB Tools: {})", report)
                              : fmt::format("is damaged: the table '{}' cannot be read whole "
                                            "(MDB Tools: {})",
                                            table, report));
}

void GenuineReader::ReadTable(const std::string& name,
                              const std::function<void(const GenuineTable&)>& on_table,
                              const std::function<void(const std::vector<Variant>&)>& on_row) {
  MdbHandle* mdb = handle_->mdb;
  MdbCatalogEntry* entry = nullptr;
  for (guint i = 0; i < mdb->catalog->len && entry == nullptr; ++i) {
    auto* e = static_cast<MdbCatalogEntry*>(g_ptr_array_index(mdb->catalog, i));
    if (e->object_type == MDB_TABLE && name == e->object_name) entry = e;
  }
  if (entry == nullptr) throw Unreadable(path_, fmt::format("has no table '{}'", name));
  TableDefPtr table(mdb_read_table(entry));
  if (!table || mdb_read_columns(table.get()) == nullptr) {
    throw Unreadable(path_, fmt::format("has a damaged definition of the table '{}'", name));
  }
  CheckQuiet(name);
  const bool jet3 = mdb->f->jet_version == MDB_VER_JET3;

  GenuineTable def;
  def.name = name;
  def.rows = table->num_rows;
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
    formats.push_back(FieldFormat{c.type, c.precision, c.scale, jet3, &code_page_});
  }
  // mdb_read_indices returns nothing useful in this libmdb; what it read is in
  // table->indices.
  mdb_read_indices(table.get());
  if (table->indices != nullptr) {
    for (guint i = 0; i < table->indices->len; ++i) {
      const auto* idx = static_cast<MdbIndex*>(g_ptr_array_index(table->indices, i));
      if (idx->index_type == kForeignKeyIndex) continue;
      GenuineIndex index;
      index.name = idx->name;
      index.primary = idx->index_type == kPrimaryKeyIndex;
      index.unique = index.primary || (idx->flags & MDB_IDX_UNIQUE) != 0;
      bool valid = idx->num_keys > 0 && idx->num_keys <= MDB_MAX_IDX_COLS;
      for (unsigned k = 0; valid && k < idx->num_keys; ++k) {
        const int col = idx->key_col_num[k] - 1;
        valid = col >= 0 && col < static_cast<int>(def.columns.size());
        if (valid) index.columns.push_back(def.columns[static_cast<std::size_t>(col)].name);
      }
      if (valid) def.indexes.push_back(std::move(index));
    }
  }
  on_table(def);

  const RowFetcher fetch =
      [mdb](std::uint32_t pg_row) -> std::optional<std::span<const unsigned char>> {
    void* buf = nullptr;
    int off = 0;
    std::size_t len = 0;
    if (mdb_find_pg_row(mdb, static_cast<int>(pg_row), &buf, &off, &len) != 0) return std::nullopt;
    return std::span<const unsigned char>(static_cast<const unsigned char*>(buf) + off, len);
  };

  std::vector<MdbField> fields(table->num_cols);
  std::vector<Variant> values(def.columns.size());
  CheckedRows rows(table.get());
  for (;;) {
    // The row that mdb_fetch_row accepted is cracked again for its raw fields: libmdb's
    // bound values are formatted text, cut at the bind size.
    try {
      if (!rows.Next(fields)) break;
    } catch (const RowFault& fault) {
      throw Unreadable(path_, fmt::format("is damaged: the table '{}' {}", name, fault.why));
    }
    // Now and then, not at each row: a damaged file ends soon, a large honest one is not
    // slowed down.
    if (rows.count() % kRowsBetweenChecks == 0) CheckQuiet(name);
    for (std::size_t i = 0; i < def.columns.size(); ++i) {
      const MdbField& f = fields[i];
      const FieldFormat& format = formats[static_cast<std::size_t>(f.colnum)];
      bool clean = true;
      Variant& v = values[static_cast<std::size_t>(f.colnum)];
      if (format.type == coltype::kBoolean) {
        v = Variant::Boolean(!f.is_null);
        continue;
      }
      if (f.is_null) {
        v = Variant::Null();
        continue;
      }
      if (f.start < 0 || f.siz < 0 || f.start + f.siz > mdb->fmt->pg_size) {
        throw Unreadable(path_, fmt::format("has a damaged row in the table '{}'", name));
      }
      const std::span<const unsigned char> bytes(mdb->pg_buf + f.start,
                                                 static_cast<std::size_t>(f.siz));
      if (format.type == coltype::kMemo || format.type == coltype::kLongBinary) {
        Bytes whole = ReadLongValue(bytes, fetch, limits_.max_value_bytes);
        v = format.type == coltype::kMemo ? Variant::Text(DecodeText(format, whole, &clean))
                                          : Variant::Binary(std::move(whole));
      } else {
        v = DecodeField(format, bytes, &clean);
      }
      if (!clean) ++unclean_text_;
    }
    on_row(values);
  }
  CheckQuiet(name);
}

}  // namespace vesk::mdb
