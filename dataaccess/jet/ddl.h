#pragma once

// CREATE TABLE and DROP TABLE: Jet's naming rules, the SQLite table that records the Jet
// types (see jet_type.h), and the entry in the catalog table that fixes the table order.

#include <sqlite3.h>

#include <string>

#include "dataaccess/jet/sql/ast.h"
#include "dataaccess/jet/sql/catalog.h"

namespace vesk::jet {

// Jet's rules for a table or field name: 1 to 64 characters, no leading blank, no control
// characters and none of . ! ` [ ]. Names SQLite keeps for itself (sqlite_...) are
// refused too. Throws 3125.
void CheckName(const std::string& name, const char* what);

// Both run inside the caller's savepoint, so that a failure leaves nothing half made.
// `system` marks the engine's own tables in the catalog.
void CreateTable(sqlite3* db, sql::Catalog& catalog, const std::string& schema,
                 const sql::CreateTable& table, bool system = false);
void DropTable(sqlite3* db, sql::Catalog& catalog, const std::string& schema,
               const sql::DropTable& drop);
// The file keeps the index as "TABLE INDEX": Jet names an index within its table,
// SQLite within the file.
void CreateIndex(sqlite3* db, sql::Catalog& catalog, const std::string& schema,
                 const sql::CreateIndex& index);

}  // namespace vesk::jet
