/*
 * Sets up, recognizes and reads the bookkeeping that marks a SQLite file as one of this engine's
 * databases. InitializeDatabase stamps the header and creates two tables, one listing the tables
 * and one holding the password hash; CheckIsJetDatabase later tests for the same marks.
 * RegisterTable and UnregisterTable keep the list up to date, and TableOrder joins it with
 * SQLite's own schema to decide the order in which tables are shown.
 */
#include "dataaccess/jet/system_tables.h"

#include <fmt/format.h>

#include "dataaccess/jet/ddl.h"
#include "dataaccess/jet/errors.h"
#include "dataaccess/jet/sql/parser.h"
#include "dataaccess/jet/sql/tokenizer.h"
#include "dataaccess/jet/sqlite_util.h"
#include "dataaccess/jet/table_lookup.h"
#include "dataaccess/jet/value_codec.h"

namespace vesk::jet {

namespace {

constexpr const char* kObjectsDefinition =
    "CREATE TABLE MSysObjects (Id LONG NOT NULL PRIMARY KEY, Name TEXT(64) NOT NULL UNIQUE, "
    "Type INTEGER NOT NULL, Flags LONG NOT NULL)";
constexpr const char* kSecurityDefinition =
    "CREATE TABLE MSysSecurity (Algorithm TEXT(32) NOT NULL, Iterations LONG NOT NULL, "
    "Salt LONGBINARY NOT NULL, Hash LONGBINARY NOT NULL)";
constexpr int kLocalTable = 1;
constexpr int kSystemFlag = 1;

// SQLite cannot bind an identifier as a parameter, so the schema name is put into the SQL text in
// quoted form.
std::string Q(const std::string& schema) { return sql::QuoteIdentifier(schema); }

// The catalog table cannot register itself before it exists; it is made first and
// entered right after.
void CreateSystemTable(sqlite3* db, const std::string& schema, const char* definition) {
  ConnectionCatalog catalog(db);
  CreateTable(db, catalog, schema, std::get<sql::CreateTable>(sql::Parse(definition)), true);
}

}  // namespace

bool IsEngineTable(std::string_view name) {
  return sql::SameName(name, kObjectsTable) || sql::SameName(name, kSecurityTable);
}

void InitializeDatabase(sqlite3* db, const std::string& schema, const std::string& password) {
  Exec(db, fmt::format("PRAGMA {}.application_id = {}", Q(schema), kApplicationId));
  Exec(db, fmt::format("PRAGMA {}.user_version = {}", Q(schema), kFormatVersion));
  // MSysObjects has to come first, since it is the table that RegisterTable writes to.
  CreateSystemTable(db, schema, kObjectsDefinition);
  CreateSystemTable(db, schema, kSecurityDefinition);
  // With an empty password MSysSecurity stays empty, which ReadPasswordHash reports as nullopt.
  if (!password.empty()) {
    const PasswordHash h = HashPassword(password);
    Stmt insert(db,
                "INSERT INTO " + Q(schema) +
                    ".MSysSecurity (Algorithm, Iterations, Salt, Hash) VALUES (?1, ?2, ?3, ?4)");
    BindValue(insert.get(), 1, Variant::Text(h.algorithm));
    BindValue(insert.get(), 2, Variant::Long(h.iterations));
    BindValue(insert.get(), 3, Variant::Binary(h.salt));
    BindValue(insert.get(), 4, Variant::Binary(h.hash));
    insert.Step();
  }
}

void CheckIsJetDatabase(sqlite3* db, const std::string& schema, const std::string& shown) {
  Stmt id(db, "PRAGMA " + Q(schema) + ".application_id");
  const bool ours = id.Step() && sqlite3_column_int(id.get(), 0) == kApplicationId;
  Stmt version(db, "PRAGMA " + Q(schema) + ".user_version");
  const int format = version.Step() ? sqlite3_column_int(version.get(), 0) : 0;
  // Identity is judged before the format number, because another program's user_version says
  // nothing about this engine. Formats equal to or below kFormatVersion pass.
  if (!ours || !LookupTable(db, schema, kObjectsTable) ||
      !LookupTable(db, schema, kSecurityTable)) {
    throw Error(jeterr::kUnrecognizedFormat,
                fmt::format("Unrecognized database format: {} is a database, but no Jet stand-in "
                            "database.",
                            Quoted(shown)));
  }
  if (format > kFormatVersion) {
    throw Error(jeterr::kUnrecognizedFormat,
                fmt::format("Unrecognized database format: {} was made by a newer version of the "
                            "engine (format {}).",
                            Quoted(shown), format));
  }
}

std::optional<PasswordHash> ReadPasswordHash(sqlite3* db, const std::string& schema) {
  Stmt read(db,
            "SELECT Algorithm, Iterations, Salt, Hash FROM " + Q(schema) + ".MSysSecurity LIMIT 1");
  if (!read.Step()) return std::nullopt;
  PasswordHash h;
  h.algorithm = read.ColumnText(0);
  h.iterations = sqlite3_column_int(read.get(), 1);
  // SQLite returns a null pointer for a zero-length blob as well as for NULL; both become empty
  // Bytes.
  auto blob = [&](int col) {
    const auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(read.get(), col));
    return p == nullptr ? Bytes() : Bytes(p, p + sqlite3_column_bytes(read.get(), col));
  };
  h.salt = blob(2);
  h.hash = blob(3);
  return h;
}

std::vector<std::string> TableOrder(sqlite3* db, const std::string& schema) {
  std::vector<std::string> names;
  // Flagged tables come first, by name. For the others the CASE yields NULL, so they tie and fall
  // through to Id: Zeta with Id 3 precedes Alpha with Id 4. The join drops entries whose table no
  // longer exists and takes the spelling from sqlite_schema.
  Stmt listed(
      db,
      fmt::format("SELECT t.name FROM {0}.MSysObjects AS m JOIN {0}.sqlite_schema AS t "
                  "ON t.type = 'table' AND t.name = m.Name COLLATE NOCASE "
                  "ORDER BY (m.Flags & {1}) DESC, CASE WHEN m.Flags & {1} THEN m.Name END, m.Id",
                  Q(schema), kSystemFlag));
  while (listed.Step()) names.push_back(listed.ColumnText(0));
  // Tables absent from MSysObjects follow by name, without SQLite's internal ones. This relies on
  // Name being NOT NULL: a single NULL in the subquery would make NOT IN reject every row.
  Stmt others(db, fmt::format("SELECT name FROM {0}.sqlite_schema WHERE type = 'table' AND "
                              "substr(lower(name), 1, 7) <> 'sqlite_' AND lower(name) NOT IN "
                              "(SELECT lower(Name) FROM {0}.MSysObjects) ORDER BY name",
                              Q(schema)));
  while (others.Step()) names.push_back(others.ColumnText(0));
  return names;
}

void RegisterTable(sqlite3* db, const std::string& schema, const std::string& name, bool system) {
  // An aggregate without GROUP BY returns one row even from an empty table, so the first Id is 1;
  // after a highest Id of 7 comes 8. Removing the newest entry frees its Id for the next table.
  Stmt insert(db, fmt::format("INSERT INTO {0}.MSysObjects (Id, Name, Type, Flags) "
                              "SELECT coalesce(max(Id), 0) + 1, ?1, {1}, {2} FROM {0}.MSysObjects",
                              Q(schema), kLocalTable, system ? kSystemFlag : 0));
  insert.BindText(1, name);
  insert.Step();
}

void UnregisterTable(sqlite3* db, const std::string& schema, const std::string& name) {
  // Matches whatever the case of ASCII letters, as the join in TableOrder does. An unlisted name
  // deletes nothing and raises no error.
  Stmt remove(db, "DELETE FROM " + Q(schema) + ".MSysObjects WHERE Name = ?1 COLLATE NOCASE");
  remove.BindText(1, name);
  remove.Step();
}

}  // namespace vesk::jet
