#pragma once

// A stand-in table's whole definition as the file records it (fields, types, NOT NULL,
// defaults, primary key, unique constraints, other indexes), and the Jet DDL that makes
// the same table again.

#include <sqlite3.h>

#include <optional>
#include <string>
#include <vector>

#include "dataaccess/jet/sql/catalog.h"
#include "dataaccess/variant.h"

namespace vesk::jet {

struct TableDefinition {
  struct Column {
    std::string name;
    JetType type;
    bool not_null = false;
    bool unique = false;  // a UNIQUE constraint of this field alone
    std::optional<Variant> default_value;
  };
  struct Index {
    std::string name;
    std::vector<std::string> columns;
    bool unique = false;
  };
  std::string name;
  std::vector<Column> columns;
  std::vector<std::string> primary_key;
  std::vector<std::vector<std::string>> uniques;  // UNIQUE constraints of several fields
  std::vector<Index> indexes;                     // made by CREATE INDEX
};

// Reads the definition of `table` from the file attached as `table.schema`. A default
// the engine did not write (a file changed behind its back) fails with 3001.
TableDefinition ReadTableDefinition(sqlite3* db, const sql::TableInfo& table);

// "CREATE TABLE name (...);", then a "CREATE INDEX ...;" for each other index, each on a
// line of its own: text that veskdb jet exec runs to make the table again.
std::string DefinitionSql(const TableDefinition& definition);

}  // namespace vesk::jet
