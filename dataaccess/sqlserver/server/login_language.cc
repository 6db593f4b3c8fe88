/*
 * Keeps each login's default language in a column of vesk_sys_logins in the instance's master
 * database, over a connection opened for each call. The column may be absent: SetLoginLanguage
 * adds it, while LoginLanguage takes its absence as no language and leaves the schema alone.
 * Neither creates the table; without it the reader returns "" and the setter rethrows the failed
 * ALTER.
 */
#include "dataaccess/sqlserver/server/login_language.h"

#include <fmt/format.h>

#include "dataaccess/sqlserver/errors.h"
#include "dataaccess/sqlserver/storage/catalog.h"
#include "dataaccess/sqlserver/storage/sqlite_handle.h"
#include "dataaccess/sqlserver/values/languages.h"

namespace vesk::sqlserver {

namespace {

// How long SQLite retries on a file locked by another connection before it reports busy: 10
// seconds.
constexpr int kBusyMs = 10000;

bool HasLanguageColumn(SqliteDatabase& db) {
  SqliteStatement q =
      db.Prepare("SELECT 1 FROM pragma_table_info('vesk_sys_logins') WHERE name = 'language'");
  return q.Step();
}

SqliteDatabase OpenMaster(const std::string& instance_folder) {
  SqliteDatabase db =
      SqliteDatabase::Open(Catalog(instance_folder).Master().data_file, SQLITE_OPEN_READWRITE);
  sqlite3_busy_timeout(db.get(), kBusyMs);
  return db;
}

}  // namespace

void SetLoginLanguage(const std::string& instance_folder, const std::string& login,
                      const std::string& language) {
  // Looked up before the database is opened, so an unknown language changes nothing, not even the
  // schema.
  const Language* l = FindLanguage(language);
  if (l == nullptr) {
    throw CommandError<msg::kNotOfficiallySupportedLanguage>(language);
  }
  SqliteDatabase db = OpenMaster(instance_folder);
  // Logins made before languages were kept gain the column, empty: the server's default.
  if (!HasLanguageColumn(db)) {
    try {
      db.Exec("ALTER TABLE vesk_sys_logins ADD COLUMN language TEXT NOT NULL DEFAULT ''");
    } catch (const Error&) {
      if (!HasLanguageColumn(db)) throw;  // another process may have added it meanwhile
    }
  }
  SqliteStatement put = db.Prepare("UPDATE vesk_sys_logins SET language = ?1 WHERE name = ?2");
  put.Bind(1, std::string(l->name));
  put.Bind(2, login);
  put.Run();
  // SQLite counts the rows an UPDATE matched even when the value stays the same, so zero means
  // that no login has this name.
  if (sqlite3_changes(db.get()) == 0) {
    throw CommandError<msg::kCannotFindLoginBecauseDoesNot>(login);
  }
}

std::string LoginLanguage(const std::string& instance_folder, const std::string& login) {
  SqliteDatabase db = OpenMaster(instance_folder);
  if (!HasLanguageColumn(db)) return {};
  SqliteStatement q = db.Prepare("SELECT language FROM vesk_sys_logins WHERE name = ?1");
  q.Bind(1, login);
  return q.Step() ? q.ColumnText(0) : std::string();
}

}  // namespace vesk::sqlserver
