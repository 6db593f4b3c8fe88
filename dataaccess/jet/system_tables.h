#pragma once

// The engine's own tables in every Jet stand-in file, and the marks that tell such a file
// from any other SQLite database:
//   MSysObjects   one row per table: Id (creation order), Name, Type (1, a local table)
//                 and Flags (1 for the engine's own tables);
//   MSysSecurity  the database password's salted hash; no row when there is no password.
// The file's SQLite application_id is "JETS" and its user_version the format version.
//
// TableDefs lists the engine's system tables first, in name order, and then every other
// table in the order in which it was created. A table that some other tool added to the
// file behind the engine's back comes last, in name order.

#include <sqlite3.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dataaccess/jet/password.h"

namespace vesk::jet {

inline constexpr std::int32_t kApplicationId = 0x4A455453;  // "JETS"
inline constexpr int kFormatVersion = 1;
inline constexpr const char* kObjectsTable = "MSysObjects";
inline constexpr const char* kSecurityTable = "MSysSecurity";

bool IsEngineTable(std::string_view name);

// Makes the system tables of a new, empty database `schema`, with a password hash when
// `password` is not empty.
void InitializeDatabase(sqlite3* db, const std::string& schema, const std::string& password);

// Throws 3343 when the attached `schema` is no Jet stand-in database.
void CheckIsJetDatabase(sqlite3* db, const std::string& schema, const std::string& shown);

std::optional<PasswordHash> ReadPasswordHash(sqlite3* db, const std::string& schema);

// Every table name of `schema`, in the TableDefs order above.
std::vector<std::string> TableOrder(sqlite3* db, const std::string& schema);

// Records a new table in the catalog, after every table made before it.
void RegisterTable(sqlite3* db, const std::string& schema, const std::string& name, bool system);
void UnregisterTable(sqlite3* db, const std::string& schema, const std::string& name);

}  // namespace vesk::jet
