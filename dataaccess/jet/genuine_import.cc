/*
 * Copies a genuine Jet file into an empty SQLite file within one transaction. For each table the
 * reader first hands over the definition, from which the table, its indexes and a prepared insert
 * are made, and then the rows, which run through that insert. The importer therefore holds the
 * state of one table at a time, and a row is valid only after its table's definition.
 */
#include "dataaccess/jet/genuine_import.h"

#include <fmt/format.h>
#include <sqlite3.h>

#include <algorithm>

#include "dataaccess/jet/convert.h"
#include "dataaccess/jet/ddl.h"
#include "dataaccess/jet/errors.h"
#include "dataaccess/jet/sqlite_util.h"
#include "dataaccess/jet/system_tables.h"
#include "dataaccess/jet/table_lookup.h"
#include "dataaccess/jet/value_codec.h"
#include "dataaccess/mdb/reader.h"
#include "env/sqlite_vfs.h"

namespace vesk::jet {

namespace coltype = mdb::coltype;

JetType StandInType(const mdb::GenuineColumn& c) {
  // A complex field (attachments, several values) holds the Long that numbers its values.
  std::optional<BaseType> base =
      BaseOfGenuineCode(c.type == coltype::kComplex ? coltype::kLong : c.type);
  if (!base) {
    throw Error(jeterr::kUnrecognizedFormat,
                fmt::format("The field {} has the Jet type {}, which cannot be read.",
                            Quoted(c.name), c.type));
  }
  // Tests the column's own type as well as the base: a complex field also maps to Long, but must
  // not become a counter.
  if (*base == BaseType::kLong && c.type == coltype::kLong && c.auto_number) {
    base = BaseType::kCounter;
  }
  if (*base == BaseType::kDecimal) {
    // The scale is bounded by the precision already clamped: precision 0 with scale 5 becomes
    // precision 1, scale 1.
    const int precision = std::clamp(c.precision, 1, kMaxDecimalPrecision);
    return JetType::Decimal(precision, std::clamp(c.scale, 0, precision));
  }
  // TEXT(n) and BINARY(n) at most as wide as the stand-in's.
  const int max_size = FactsOf(*base).max_size;
  // A maximum of 0 marks a type without a size. For the others a declared size of 0 is raised to
  // 1.
  return JetType::Of(*base, max_size == 0 ? 0 : std::clamp(c.size, 1, max_size));
}

namespace {

sql::CreateTable Definition(const mdb::GenuineTable& table) {
  sql::CreateTable create;
  create.name = table.name;
  for (const mdb::GenuineColumn& c : table.columns) {
    sql::ColumnDef def;
    def.name = c.name;
    def.type = StandInType(c);
    create.columns.push_back(std::move(def));
  }
  for (const mdb::GenuineIndex& index : table.indexes) {
    if (index.primary && create.primary_key.empty()) {
      // The first primary index becomes the key. A later unique index on the same columns in the
      // same order is dropped, since the key already enforces it.
      create.primary_key = index.columns;
    } else if (index.unique && index.columns != create.primary_key) {
      create.uniques.push_back(index.columns);
    }
  }
  return create;
}

// Makes the plain indexes only; primary and unique ones are already constraints of the table.
// Index ByDate of table Orders is named "Orders ByDate".
void CreateIndexes(sqlite3* db, const mdb::GenuineTable& table) {
  for (const mdb::GenuineIndex& index : table.indexes) {
    if (index.primary || index.unique) continue;
    std::string columns;
    for (const std::string& c : index.columns) {
      columns += (columns.empty() ? "" : ", ") + sql::QuoteIdentifier(c);
    }
    // Index names are unique per table in Jet, per file in SQLite.
    Exec(db, "CREATE INDEX " + sql::QuoteIdentifier(table.name + " " + index.name) + " ON " +
                 sql::QuoteIdentifier(table.name) + " (" + columns + ")");
  }
}

class Importer {
 public:
  explicit Importer(sqlite3* db) : db_(db), catalog_(db) {}

  void Table(const mdb::GenuineTable& table) {
    const sql::CreateTable create = Definition(table);
    CreateTable(db_, catalog_, "main", create);
    CreateIndexes(db_, table);
    types_.clear();
    names_.clear();
    // One placeholder for each column: three columns give "?, ?, ?".
    std::string marks;
    for (const sql::ColumnDef& c : create.columns) {
      types_.push_back(c.type);
      names_.push_back(c.name);
      marks += marks.empty() ? "?" : ", ?";
    }
    table_ = table.name;
    insert_.emplace(db_,
                    "INSERT INTO " + sql::QuoteIdentifier(table.name) + " VALUES (" + marks + ")");
  }

  void Row(const std::vector<Variant>& values) {
    sqlite3_stmt* stmt = insert_->get();
    // SQLite refuses new bindings on a statement that has been stepped and not reset; before the
    // first row this does nothing.
    sqlite3_reset(stmt);
    for (std::size_t i = 0; i < values.size(); ++i) {
      // SQLite numbers parameters from 1, the vectors from 0.
      BindValue(stmt, static_cast<int>(i + 1), ConvertTo(values[i], types_[i], names_[i]));
    }
    const int rc = sqlite3_step(stmt);
    if (rc != SQLITE_DONE) throw SqliteError(db_, rc, "copying a row of " + Quoted(table_));
  }

  // Lets go of the insert once the table is read: sqlite3_close fails while a statement of the
  // connection is still open.
  void Done() { insert_.reset(); }

 private:
  sqlite3* db_;
  ConnectionCatalog catalog_;
  std::string table_;
  std::vector<JetType> types_;
  std::vector<std::string> names_;
  std::optional<Stmt> insert_;
};

}  // namespace

std::size_t ImportGenuine(const std::string& genuine, const std::string& out,
                          const std::string& password, const mdb::ReaderLimits& limits) {
  // Made before the output is opened, so a failure here leaves `out` untouched.
  mdb::GenuineReader reader(genuine, limits);
  sqlite3* db = nullptr;
  try {
    // Without SQLITE_OPEN_CREATE a missing `out` is an error rather than a new file.
    const int rc = sqlite3_open_v2(out.c_str(), &db, SQLITE_OPEN_READWRITE, env::SqliteVfsName());
    if (rc != SQLITE_OK) throw SqliteError(db, rc, "creating " + Quoted(out));
    sqlite3_extended_result_codes(db, 1);
    // The file is new and is thrown away when the import fails: a journal would only
    // double the writes.
    Exec(db, "PRAGMA journal_mode = OFF");
    Exec(db, "PRAGMA synchronous = OFF");
    Exec(db, "BEGIN");
    InitializeDatabase(db, "main", password);
    Importer importer(db);
    for (const std::string& name : reader.TableNames()) {
      reader.ReadTable(
          name, [&](const mdb::GenuineTable& table) { importer.Table(table); },
          [&](const std::vector<Variant>& row) { importer.Row(row); });
      importer.Done();
    }
    Exec(db, "COMMIT");
    // When this close fails the connection stays open, so the handler below can still use and
    // release it.
    if (sqlite3_close(db) != SQLITE_OK)
      throw SqliteError(db, SQLITE_ERROR, "closing " + Quoted(out));
  } catch (...) {
    // Accepts a null handle, and also one with statements left open, which it frees once the last
    // of them is finalized.
    sqlite3_close_v2(db);
    throw;
  }
  return reader.unclean_text();
}

}  // namespace vesk::jet
