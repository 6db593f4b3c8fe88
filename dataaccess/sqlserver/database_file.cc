#include "dataaccess/sqlserver/database_file.h"

#include <fmt/format.h>

#include <cctype>
#include <filesystem>
#include <fstream>

#include "dataaccess/sqlserver/errors.h"
#include "dataaccess/sqlserver/file_util.h"
#include "dataaccess/sqlserver/sqlite_handle.h"

namespace vesk::sqlserver {

namespace {
constexpr std::string_view kLogFileText = "vesk-restore SQL Server stand-in log file\n";
}

// Only the start of the name is compared, and only the name's side is lowered, so kSystemPrefix
// itself has to be in lower case to match.
bool IsSystemName(std::string_view name) {
  if (name.size() < kSystemPrefix.size()) return false;
  for (std::size_t i = 0; i < kSystemPrefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(name[i])) != kSystemPrefix[i]) return false;
  }
  return true;
}

void CreateDataFile(const std::string& path, const LogicalNames& names) {
  if (FileExists(path)) {
    throw CommandError(
        fmt::format("Cannot create file '{}' because it already exists. Change "
                    "the file path or the file name, and retry the operation.",
                    path));
  }
  // Declared outside the try so that the handler can close the file before deleting it.
  SqliteDatabase db;
  try {
    db = SqliteDatabase::Open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    // SQLite does not change the journal mode inside a transaction, so this comes before BEGIN.
    db.Exec("PRAGMA journal_mode=DELETE");
    db.Exec(fmt::format("PRAGMA application_id={}", kApplicationId));
    db.Exec("BEGIN");
    db.Exec("CREATE TABLE vesk_sys_database(key TEXT PRIMARY KEY NOT NULL, value) WITHOUT ROWID");
    SqliteStatement insert =
        db.Prepare("INSERT INTO vesk_sys_database(key, value) VALUES (?1, ?2)");
    const std::pair<const char*, SqlValue> rows[] = {
        {"data_logical_name", names.data},
        {"log_logical_name", names.log},
        {"dbts", std::int64_t{2000}},
    };
    for (const auto& [key, value] : rows) {
      insert.Bind(1, std::string(key));
      insert.Bind(2, value);
      insert.Run();
      insert.Reset();
    }
    db.Exec("COMMIT");
  } catch (const Error& e) {
    // Close first, then delete the half-made file. The result of the deletion goes into ec and is
    // ignored, so the creation failure is what the caller sees.
    db.Close();
    std::error_code ec;
    std::filesystem::remove(path, ec);
    throw CommandError(
        fmt::format("CREATE FILE encountered an error while attempting to create "
                    "the physical file '{}': {}",
                    path, e.Description()));
  }
}

void WriteLogFile(const std::string& path) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << kLogFileText;
  out.close();
  // Tested after close, so a failed open, write or final flush ends up here alike.
  if (!out) {
    throw CommandError(
        fmt::format("Unable to create the log file \"{}\". {}.", path, OsErrorText(errno)));
  }
}

void EnsureLogFile(const std::string& path) {
  if (!FileExists(path)) WriteLogFile(path);
}

LogicalNames CheckDataFile(sqlite3* db, const std::string& schema, const std::string& path) {
  const auto not_ours = [&]() {
    return CommandError(fmt::format(
        "The header for file '{}' is not a valid database file header. The file is not a "
        "database of this server.",
        path));
  };
  LogicalNames names;
  try {
    SqliteStatement id(db, fmt::format("PRAGMA {}.application_id", Quote(schema)));
    if (!id.Step() || id.ColumnInt(0) != kApplicationId) throw not_ours();
    SqliteStatement read(db, fmt::format("SELECT key, value FROM {}.vesk_sys_database WHERE key "
                                         "IN ('data_logical_name', 'log_logical_name')",
                                         Quote(schema)));
    while (read.Step()) {
      (read.ColumnText(0) == "data_logical_name" ? names.data : names.log) = read.ColumnText(1);
    }
  } catch (const Error& e) {
    // A timeout says nothing about the file and passes through; other errors, such as a missing
    // table, mean a foreign file.
    if (e.Number() == hresult::kTimeout) throw;
    throw not_ours();
  }
  if (names.data.empty() || names.log.empty()) throw not_ours();
  return names;
}

// Only the last extension goes: /data/a.b.mdf gives /data/a.b_log.ldf.
std::string DefaultLogFileFor(const std::string& data_file) {
  const std::filesystem::path p(data_file);
  return (p.parent_path() / (p.stem().string() + "_log.ldf")).string();
}

}  // namespace vesk::sqlserver
