#pragma once

// What translating a statement needs to know of the open database files.

#include <optional>
#include <string>
#include <vector>

#include "dataaccess/jet/jet_type.h"

namespace vesk::jet::sql {

struct ColumnInfo {
  std::string name;  // as the table spells it
  JetType type;
  bool not_null = false;
};

struct TableInfo {
  std::string schema;  // the attached database that holds it
  std::string name;    // as the database spells it
  std::vector<ColumnInfo> columns;
  bool engine_table = false;  // one of the engine's own system tables: read-only
};

class Catalog {
 public:
  virtual ~Catalog() = default;
  // The table of that name (letter case ignored) in `schema`; nullopt when absent.
  virtual std::optional<TableInfo> FindTable(const std::string& schema,
                                             const std::string& name) = 0;
  // The schema through which the file at `path` is written (an IN clause); the file is
  // attached for the statement when the engine does not have it open.
  virtual std::string SchemaForPath(const std::string& path) = 0;
};

// A name in SQLite's double quotes, inner quotes doubled.
std::string QuoteIdentifier(const std::string& name);

}  // namespace vesk::jet::sql
