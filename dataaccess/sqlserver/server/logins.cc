/*
 * Stores logins in the master database and checks passwords against them. Both CreateLogin and
 * CheckLogin go through OpenMaster, which brings the table up to date first, so their statements
 * can rely on the role column. CheckLogin reads the stored hash on every call and uses the cache
 * only to skip the slow verification, never to skip the lookup.
 */
#include "dataaccess/sqlserver/server/logins.h"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>

#include "dataaccess/password_hash.h"
#include "dataaccess/sqlserver/errors.h"
#include "dataaccess/sqlserver/server/login_cache.h"
#include "dataaccess/sqlserver/storage/catalog.h"
#include "dataaccess/sqlserver/storage/sqlite_handle.h"

namespace vesk::sqlserver {

namespace {

constexpr int kBusyMs = 10000;

// Indexed by LoginRole's value, so the order must follow the enum. The names must be lower case,
// since ParseLoginRole folds only the text it is given.
constexpr std::string_view kRoleNames[] = {"public", "dbcreator", "sysadmin"};

bool HasRoleColumn(SqliteDatabase& db) {
  SqliteStatement q =
      db.Prepare("SELECT 1 FROM pragma_table_info('vesk_sys_logins') WHERE name = 'role'");
  return q.Step();
}

// Safe to repeat on each call: the table is created only when missing, and the column is added
// only when the table predates it.
SqliteDatabase OpenMaster(const std::string& instance_folder) {
  SqliteDatabase db =
      SqliteDatabase::Open(Catalog(instance_folder).Master().data_file, SQLITE_OPEN_READWRITE);
  sqlite3_busy_timeout(db.get(), kBusyMs);
  db.Exec(
      "CREATE TABLE IF NOT EXISTS vesk_sys_logins(name TEXT PRIMARY KEY NOT NULL COLLATE "
      "NOCASE, algorithm TEXT NOT NULL, iterations INTEGER NOT NULL, salt BLOB NOT NULL, "
      "hash BLOB NOT NULL, role TEXT NOT NULL DEFAULT 'public')");
  // A master made before logins had roles gains the column; its logins are public.
  if (!HasRoleColumn(db)) {
    try {
      db.Exec("ALTER TABLE vesk_sys_logins ADD COLUMN role TEXT NOT NULL DEFAULT 'public'");
    } catch (const Error&) {
      // Another process may have added it meanwhile.
      if (!HasRoleColumn(db)) throw;
    }
  }
  return db;
}

}  // namespace

std::optional<LoginRole> ParseLoginRole(std::string_view text) {
  for (std::size_t i = 0; i < std::size(kRoleNames); ++i) {
    const std::string_view name = kRoleNames[i];
    if (text.size() == name.size() &&
        std::equal(text.begin(), text.end(), name.begin(), [](char a, char b) {
          return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
        })) {
      return static_cast<LoginRole>(i);
    }
  }
  return std::nullopt;
}

std::string_view LoginRoleName(LoginRole role) {
  return kRoleNames[static_cast<std::size_t>(role)];
}

void CreateLogin(const std::string& instance_folder, const std::string& name,
                 const std::string& password, std::optional<LoginRole> role) {
  // The length is in bytes: 128 passes, 129 is refused.
  if (name.empty() || name.size() > 128) {
    throw CommandError<msg::kNotValidLoginName>(name);
  }
  // The slow hash is computed before the database is opened, so no connection is held meanwhile.
  const PasswordHash h = HashPassword(password, hresult::kUnspecified);
  SqliteDatabase db = OpenMaster(instance_folder);
  // One upsert serves both cases, with ?6 NULL when no role was given. A new login then gets
  // 'public', while an existing dbcreator stays dbcreator. The update tests ?6 rather than
  // excluded.role, which would already read 'public' and demote that login.
  SqliteStatement put = db.Prepare(
      "INSERT INTO vesk_sys_logins(name, algorithm, iterations, salt, hash, role) VALUES (?1, ?2, "
      "?3, ?4, ?5, coalesce(?6, 'public')) ON CONFLICT(name) DO UPDATE SET algorithm = "
      "excluded.algorithm, iterations = excluded.iterations, salt = excluded.salt, hash = "
      "excluded.hash, role = coalesce(?6, role)");
  put.Bind(1, name);
  put.Bind(2, h.algorithm);
  put.Bind(3, static_cast<std::int64_t>(h.iterations));
  put.Bind(4, h.salt);
  put.Bind(5, h.hash);
  // A parameter left unbound is NULL in SQLite, which the coalesce calls rely on.
  if (role) put.Bind(6, std::string(LoginRoleName(*role)));
  put.Run();
}

// Writes `why` only on refusal and `role` only on success, so a caller must not read `role` after
// false.
bool CheckLogin(const std::string& instance_folder, const std::string& name,
                const std::string& password, std::string& why, LoginCache& cache, LoginRole* role) {
  SqliteDatabase db = OpenMaster(instance_folder);
  SqliteStatement q = db.Prepare(
      "SELECT algorithm, iterations, salt, hash, role FROM vesk_sys_logins WHERE name = ?");
  q.Bind(1, name);
  if (!q.Step()) {
    // A name that does not exist costs what a wrong password costs, so that the time of
    // the refusal does not tell which names exist.
    static const PasswordHash kNoSuchLogin{kPasswordAlgorithm, kPasswordIterations, Bytes(16, 0x5A),
                                           Bytes(32, 0xA5)};
    (void)VerifyPassword(password, kNoSuchLogin, hresult::kUnspecified);
    why = fmt::format("no login named '{}'", name);
    return false;
  }
  PasswordHash stored;
  stored.algorithm = q.ColumnText(0);
  stored.iterations = static_cast<int>(q.ColumnInt(1));
  const SqlValue salt = q.Column(2);
  const SqlValue hash = q.Column(3);
  if (const auto* b = std::get_if<Bytes>(&salt)) stored.salt = *b;
  if (const auto* b = std::get_if<Bytes>(&hash)) stored.hash = *b;
  // The cache is asked about the hash just read from the database, so a password changed by
  // another process is noticed at the next login.
  if (!cache.Knows(instance_folder, name, password, stored)) {
    if (!VerifyPassword(password, stored, hresult::kUnspecified)) {
      why = fmt::format("wrong password for login '{}'", name);
      return false;
    }
    // Reached only after VerifyPassword succeeded, so a wrong password is never remembered.
    cache.Remember(instance_folder, name, password, stored);
  }
  // Role text that ParseLoginRole does not know counts as public, the role with the fewest rights.
  if (role != nullptr) *role = ParseLoginRole(q.ColumnText(4)).value_or(LoginRole::kPublic);
  return true;
}

}  // namespace vesk::sqlserver
