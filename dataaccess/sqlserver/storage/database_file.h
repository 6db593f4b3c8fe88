#pragma once

// A database's files. The data file (.mdf) is a SQLite database marked with the
// server's application id; it holds the table vesk_sys_database with the logical names
// of the database's files and the last rowversion given out. The log file (.ldf) only
// marks the database's second file: SQLite keeps its own journal, so a missing log file
// is made again when the database opens.

#include <sqlite3.h>

#include <string>

#include "env/env.h"

namespace vesk::sqlserver {

inline constexpr int kApplicationId = 0x5645534B;  // "VESK"
// Names of the server's own tables; no user object may take such a name.
inline constexpr std::string_view kSystemPrefix = "vesk_sys_";

struct LogicalNames {
  std::string data;
  std::string log;
};

// Creates a new, empty data file; fails when the file exists.
void CreateDataFile(const std::string& path, const LogicalNames& names);
// Makes the empty file at `path` (a temporary) a new data file. Throws the server's error.
void InitializeDataFile(const std::string& path, const LogicalNames& names);
// Writes a fresh log file, replacing one that is there.
void WriteLogFile(const std::string& path);
void EnsureLogFile(const std::string& path);

// Checks that the database under `schema` of `db` is one of the server's data files and
// returns its logical names; throws the server's error naming `path` otherwise.
LogicalNames CheckDataFile(sqlite3* db, const std::string& schema, const std::string& path);

// Checks the SQLite header of the file at `path` against the file's length, without
// opening it as a database; throws a short description of what is wrong.
void CheckSqliteHeader(const std::string& path);
// The same through a handle of the file that is already open.
void CheckSqliteHeader(env::File& file);

// The log file that goes with a data file attached without one: "<stem>_log.ldf" beside it.
std::string DefaultLogFileFor(const std::string& data_file);

bool IsSystemName(std::string_view name);

}  // namespace vesk::sqlserver
