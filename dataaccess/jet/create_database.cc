#include <fcntl.h>
#include <fmt/format.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "dataaccess/jet/engine.h"
#include "dataaccess/jet/errors.h"
#include "dataaccess/jet/sqlite_util.h"
#include "dataaccess/jet/system_tables.h"

namespace vesk::jet {

void CreateDatabase(const std::string& path, const std::string& password) {
  // Claiming the name first makes the no-overwrite promise hold even against a file that
  // appears at the same moment.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    const int err = errno;
    if (err == EEXIST) {
      throw Error(jeterr::kDatabaseExists,
                  fmt::format("Database {} already exists.", Quoted(path)));
    }
    if (err == EACCES || err == EPERM || err == EROFS) {
      throw Error(jeterr::kNoPermission,
                  fmt::format("Cannot create {}: permission denied.", Quoted(path)));
    }
    throw Error(jeterr::kInvalidPath,
                fmt::format("{} is not a valid path: {}.", Quoted(path), std::strerror(err)));
  }
  close(fd);

  sqlite3* db = nullptr;
  try {
    const int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    if (rc != SQLITE_OK) throw SqliteError(db, rc, "creating " + Quoted(path));
    sqlite3_extended_result_codes(db, 1);
    Exec(db, "PRAGMA journal_mode = DELETE");
    Exec(db, "BEGIN");
    InitializeDatabase(db, "main", password);
    Exec(db, "COMMIT");
    if (sqlite3_close(db) != SQLITE_OK)
      throw SqliteError(db, SQLITE_ERROR, "closing " + Quoted(path));
  } catch (...) {
    sqlite3_close_v2(db);
    unlink(path.c_str());
    throw;
  }
}

}  // namespace vesk::jet
