/*
 * Creates a new database file in two stages: an exclusive create claims the path, then SQLite
 * opens that file and InitializeDatabase fills it within one transaction. A failure in the second
 * stage closes the handle, tries to remove the file and passes the error on. A failure in the
 * first stage removes nothing, since the file there may belong to someone else.
 */
#include <fmt/format.h>
#include <sqlite3.h>

#include <cerrno>
#include <cstring>

#include "dataaccess/jet/engine.h"
#include "dataaccess/jet/errors.h"
#include "dataaccess/jet/sqlite_util.h"
#include "dataaccess/jet/system_tables.h"
#include "env/env.h"
#include "env/os_error.h"
#include "env/sqlite_vfs.h"

namespace vesk::jet {

void CreateDatabase(const std::string& path, const std::string& password) {
  // Claiming the name first makes the no-overwrite promise hold even against a file that
  // appears at the same moment.
  env::Env& env = env::CurrentEnv();
  try {
    env.Open(path, {.access = env::OpenOptions::Access::kWrite,
                    .create = env::OpenOptions::Create::kNew});
  } catch (const env::OsError& e) {
    const int err = e.errno_value();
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

  sqlite3* db = nullptr;
  try {
    // Without SQLITE_OPEN_CREATE, SQLite opens only the file claimed above and does not make a new
    // one if that has gone.
    const int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, env::SqliteVfsName());
    if (rc != SQLITE_OK) throw SqliteError(db, rc, "creating " + Quoted(path));
    sqlite3_extended_result_codes(db, 1);
    Exec(db, "PRAGMA journal_mode = DELETE");
    Exec(db, "BEGIN");
    InitializeDatabase(db, "main", password);
    Exec(db, "COMMIT");
    if (sqlite3_close(db) != SQLITE_OK)
      throw SqliteError(db, SQLITE_ERROR, "closing " + Quoted(path));
  } catch (...) {
    // The handle is closed before the file is removed; a null handle is a harmless no-op here.
    sqlite3_close_v2(db);
    try {
      env.Remove(path);
    } catch (const env::OsError&) {
    }
    throw;
  }
}

}  // namespace vesk::jet
