/*
 * Creates the files behind a database and decides whether a given file is a data file of this
 * server. CreateDataFile leaves the content to InitializeDataFile, whose application id and
 * vesk_sys_database rows are what CheckDataFile later looks for, so the two have to change
 * together. CheckSqliteHeader works below SQLite, on the raw header bytes and the file length, and
 * can therefore judge a file that no connection has opened.
 */
#include "dataaccess/sqlserver/storage/database_file.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <filesystem>

#include "dataaccess/sqlserver/errors.h"
#include "dataaccess/sqlserver/storage/file_util.h"
#include "dataaccess/sqlserver/storage/sqlite_handle.h"
#include "env/env.h"
#include "env/os_error.h"

namespace vesk::sqlserver {

namespace {
constexpr std::string_view kLogFileText = "vesk-restore SQL Server stand-in log file\n";
}

// Looks at the prefix alone, without regard to case: "VESK_SYS_x" matches and so does the bare
// prefix, while a shorter name is turned away before it is indexed. Only the name's side is
// lowered, so kSystemPrefix has to stay in lower case.
bool IsSystemName(std::string_view name) {
  if (name.size() < kSystemPrefix.size()) return false;
  for (std::size_t i = 0; i < kSystemPrefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(name[i])) != kSystemPrefix[i]) return false;
  }
  return true;
}

void CreateDataFile(const std::string& path, const LogicalNames& names) {
  // Stands outside the try block, so that refusing an existing file never reaches the Remove
  // below.
  if (FileExists(path)) {
    throw CommandError<msg::kCannotCreateFileBecauseAlreadyExists>(path);
  }
  try {
    InitializeDataFile(path, names);
  } catch (const Error&) {
    // A half-made file left behind would make the next attempt fail as already existing. A failed
    // removal is swallowed so that the caller sees the first error.
    try {
      env::CurrentEnv().Remove(path);
    } catch (const env::OsError&) {
    }
    throw;
  }
}

void InitializeDataFile(const std::string& path, const LogicalNames& names) {
  SqliteDatabase db;
  try {
    db = SqliteDatabase::Open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    // Set before BEGIN, because SQLite does not change the journal mode inside a transaction.
    db.Exec("PRAGMA journal_mode=DELETE");
    db.Exec(fmt::format("PRAGMA application_id={}", kApplicationId));
    db.Exec("BEGIN");
    db.Exec("CREATE TABLE vesk_sys_database(key TEXT PRIMARY KEY NOT NULL, value) WITHOUT ROWID");
    SqliteStatement insert =
        db.Prepare("INSERT INTO vesk_sys_database(key, value) VALUES (?1, ?2)");
    // The value column has no declared type, so the names stay text and the counter stays an
    // integer.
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
    // The insert statement lives inside the try block and is finalized by now. Closing here lets
    // go of the file before CreateDataFile tries to remove it; after a failed Open there is
    // nothing to close.
    db.Close();
    throw CommandError<msg::kCreateFileEncounteredErrorWhileAttempting>(path, e.Description());
  }
}

void WriteLogFile(const std::string& path) {
  try {
    const std::unique_ptr<env::File> out =
        env::CurrentEnv().Open(path, {.access = env::OpenOptions::Access::kWrite,
                                      .create = env::OpenOptions::Create::kIfMissing,
                                      .truncate = true});
    out->WriteAt(0, kLogFileText.data(), kLogFileText.size());
  } catch (const env::OsError& e) {
    throw CommandError<msg::kUnableCreateLogFile>(path, OsErrorText(e.errno_value()));
  }
}

void EnsureLogFile(const std::string& path) {
  if (!FileExists(path)) WriteLogFile(path);
}

void CheckSqliteHeader(const std::string& path) {
  std::unique_ptr<env::File> in;
  try {
    in = env::CurrentEnv().Open(path, env::OpenOptions::Read());
  } catch (const env::OsError& e) {
    throw CommandError<msg::kCannotRead>(std::strerror(e.errno_value()));
  }
  CheckSqliteHeader(*in);
}

void CheckSqliteHeader(env::File& in) {
  std::array<unsigned char, 100> h{};
  std::uint64_t size = 0;
  try {
    size = in.Info().size;
    // A file under 100 bytes, an empty one included, ends here.
    if (in.ReadAt(0, h.data(), h.size()) != h.size()) {
      throw CommandError<msg::kFileShorterThanDatabaseHeader>();
    }
  } catch (const env::OsError& e) {
    throw CommandError<msg::kCannotRead>(std::strerror(e.errno_value()));
  }
  // The length is given because the closing zero byte belongs to the signature; without it the
  // view would stop at 15 characters.
  static constexpr std::string_view kMagic{"SQLite format 3\0", 16};
  if (!std::equal(kMagic.begin(), kMagic.end(), h.begin())) {
    throw CommandError<msg::kFileNotSqliteDatabase>();
  }
  // Header numbers are stored high byte first: the bytes 0x10 0x00 read as 4096.
  const auto be = [&h](std::size_t at, int bytes) {
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v = (v << 8) | h[at + static_cast<std::size_t>(i)];
    return v;
  };
  // Two bytes cannot hold 65536, so the format writes 1 for it. The test below accepts powers of
  // two (4096 & 4095 is 0, but 1000 & 999 is 992) and keeps zero out of the division that follows.
  std::uint32_t page_size = be(16, 2);
  if (page_size == 1) page_size = 65536;
  if (page_size < 512 || (page_size & (page_size - 1)) != 0) {
    throw CommandError<msg::kPageSizeHeaderNotValid>();
  }
  if (size % page_size != 0) {
    throw CommandError<msg::kLengthNotWholeNumberPages>();
  }
  // The page count is only kept by writers that also set "version valid for".
  if (be(24, 4) == be(92, 4) && std::uint64_t{be(28, 4)} * page_size != size) {
    // The product is taken in 64 bits, as a large database passes 4 GiB. A count of 3 with pages
    // of 4096 demands exactly 12288 bytes.
    throw CommandError<msg::kLengthDoesNotMatchPageCount>();
  }
}

LogicalNames CheckDataFile(sqlite3* db, const std::string& schema, const std::string& path) {
  const auto not_ours = [&]() { return CommandError<msg::kHeaderFileNotValidDatabaseFile>(path); };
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
    // A timeout says the file is busy, not that it is foreign, so it passes unchanged. Other
    // failures, such as a missing vesk_sys_database table, mean the file is not one of the
    // server's.
    if (e.Number() == hresult::kTimeout) throw;
    throw not_ours();
  }
  // A missing row does not fail the query; it only leaves its name empty.
  if (names.data.empty() || names.log.empty()) throw not_ours();
  return names;
}

std::string DefaultLogFileFor(const std::string& data_file) {
  const std::filesystem::path p(data_file);
  // Only the last extension is dropped: "a.b.mdf" gives "a.b_log.ldf".
  return (p.parent_path() / (p.stem().string() + "_log.ldf")).string();
}

}  // namespace vesk::sqlserver
