/*
 * Wraps the SQLite C API for programs that stop at the first failure: opening, executing and
 * preparing end in Die, which prints the connection's message and exits, so callers get no error
 * code to check.
 */
#pragma once

// Small helpers shared by the plain SQLite programs the routes are measured against.

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace vesk::bench {

[[noreturn]] inline void Die(sqlite3* db, const std::string& what) {
  std::fprintf(stderr, "%s: %s\n", what.c_str(), db ? sqlite3_errmsg(db) : "");
  std::exit(1);
}

// SQLITE_OPEN_URI is added to the caller's flags, so a path such as file:a.db?mode=ro has its
// query part read as options.
inline sqlite3* OpenDb(const std::string& path, int flags) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, flags | SQLITE_OPEN_URI, nullptr) != SQLITE_OK) {
    Die(db, "open " + path);
  }
  return db;
}

inline void Exec(sqlite3* db, const std::string& sql) {
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) Die(db, sql);
}

// Doubles inner quotes: a"b becomes "a""b".
inline std::string Quote(const std::string& name) {
  std::string out = "\"";
  for (char c : name) {
    out += c;
    if (c == '"') out += '"';
  }
  return out + "\"";
}

// The column names of `schema`.`table`, in order.
inline std::vector<std::string> Columns(sqlite3* db, const std::string& schema,
                                        const std::string& table) {
  sqlite3_stmt* stmt = nullptr;
  const std::string sql = "SELECT name FROM pragma_table_info(?1, ?2)";
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) Die(db, sql);
  sqlite3_bind_text(stmt, 1, table.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(stmt, 2, schema.c_str(), -1, SQLITE_TRANSIENT);
  std::vector<std::string> names;
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
  }
  sqlite3_finalize(stmt);
  return names;
}

}  // namespace vesk::bench
