#include "dataaccess/jet/table_lookup.h"

#include "dataaccess/jet/errors.h"
#include "dataaccess/jet/sqlite_util.h"
#include "dataaccess/jet/system_tables.h"

namespace vesk::jet {

std::optional<sql::TableInfo> LookupTable(sqlite3* db, const std::string& schema,
                                          const std::string& name) {
  // SQLite's own sqlite_ tables are treated as not found.
  Stmt find(db, "SELECT name FROM " + sql::QuoteIdentifier(schema) +
                    ".sqlite_schema WHERE type = 'table' AND name = ?1 COLLATE NOCASE AND "
                    "substr(lower(name), 1, 7) <> 'sqlite_'");
  find.BindText(1, name);
  if (!find.Step()) return std::nullopt;
  sql::TableInfo table;
  table.schema = schema;
  // From here on the stored spelling is used, not the caller's: a request for ORDERS may give
  // Orders.
  table.name = find.ColumnText(0);
  table.engine_table = IsEngineTable(table.name);
  Stmt columns(db, "SELECT name, type, \"notnull\" FROM pragma_table_info(?1, ?2) ORDER BY cid");
  columns.BindText(1, table.name);
  columns.BindText(2, schema);
  while (columns.Step()) {
    sql::ColumnInfo c;
    c.name = columns.ColumnText(0);
    // A field declared by some other tool reads as MEMO: its values show as stored.
    c.type = TypeFromDeclaration(columns.ColumnText(1)).value_or(JetType::Of(BaseType::kMemo));
    c.not_null = sqlite3_column_int(columns.get(), 2) != 0;
    table.columns.push_back(std::move(c));
  }
  return table;
}

// This catalog only knows databases already attached, so a path is refused whatever it names.
std::string ConnectionCatalog::SchemaForPath(const std::string& path) {
  throw Error(jeterr::kInvalidOperation,
              "An IN clause naming " + Quoted(path) + " cannot be used here.");
}

}  // namespace vesk::jet
