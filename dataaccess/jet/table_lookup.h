#pragma once

// Reading a table's fields and their Jet types back from a file.

#include <sqlite3.h>

#include <optional>
#include <string>

#include "dataaccess/jet/sql/catalog.h"

namespace vesk::jet {

// The table of that name (ASCII letter case ignored) in the attached `schema`.
std::optional<sql::TableInfo> LookupTable(sqlite3* db, const std::string& schema,
                                          const std::string& name);

// A catalog of one connection's attached databases, for work that has no IN clause.
class ConnectionCatalog : public sql::Catalog {
 public:
  explicit ConnectionCatalog(sqlite3* db) : db_(db) {}
  std::optional<sql::TableInfo> FindTable(const std::string& schema,
                                          const std::string& name) override {
    return LookupTable(db_, schema, name);
  }
  std::string SchemaForPath(const std::string& path) override;

 private:
  sqlite3* db_;
};

}  // namespace vesk::jet
