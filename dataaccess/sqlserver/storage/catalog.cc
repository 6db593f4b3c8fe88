/*
 * Resolves server names to instance folders, creates such folders, and keeps an instance's
 * databases in a table inside its master.mdf. Master is answered from a fixed entry, while other
 * databases are looked up in the table. Table methods hold a Call while they use Db(), which takes
 * a connection on first need; when the count of Calls drops to zero, LeaveConnection offers it
 * back for later use.
 */
#include "dataaccess/sqlserver/storage/catalog.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>

#include "dataaccess/sqlserver/errors.h"
#include "dataaccess/sqlserver/storage/catalog_connections.h"
#include "dataaccess/sqlserver/storage/database_file.h"
#include "dataaccess/sqlserver/storage/file_util.h"
#include "dataaccess/sqlserver/values/text_util.h"
#include "env/env.h"
#include "env/os_error.h"

namespace vesk::sqlserver {

namespace {

constexpr const char* kMasterData = "master.mdf";
constexpr const char* kMasterLog = "mastlog.ldf";

Error NotFound(const std::string& server) { return ConnectionError<msg::kNoSuchInstance>(server); }

// The same, for a local name whose folder is missing: the stand-in's instances are
// folders, so the one looked for and how to make it are said as well.
Error NotFound(const std::string& server, const std::filesystem::path& folder,
               std::string_view instance) {
  return ConnectionError<msg::kNoSuchInstanceFolder>(server, folder.string(), instance);
}

// Instance names become folder names, so only the characters the server allows in them
// pass.
bool ValidInstanceName(std::string_view name) {
  if (name.empty() || name.size() > 16) return false;
  // Neither a dot nor a path separator passes, so the name stays a single folder directly under
  // the root. The cast is needed because isalnum is undefined for negative char values.
  return std::all_of(name.begin(), name.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' || c == '#' ||
           c == '-';
  });
}

bool IsLocalHost(std::string_view host) {
  const std::string lower = Lower(host);
  if (lower == "." || lower == "(local)" || lower == "localhost" || lower == "127.0.0.1" ||
      lower == "::1") {
    return true;
  }
  // One byte is held back from gethostname and stays zero, so the name is terminated even if it
  // was cut short.
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) == 0 && Lower(name) == lower) return true;
  return false;
}

bool IsInstanceFolder(const std::filesystem::path& folder) {
  // The master data file is what marks an instance, so a folder where CreateInstance stopped
  // before its last step doesn't count.
  const std::optional<env::FileInfo> master = env::CurrentEnv().Stat(folder / kMasterData);
  return master && master->kind == env::FileKind::kRegular;
}

// The names in a folder; none when it cannot be read.
std::vector<std::string> NamesIn(const std::string& folder) {
  try {
    return env::CurrentEnv().List(folder);
  } catch (const env::OsError&) {
    return {};
  }
}

// Makes the folder and the ones above it that are missing.
void CreateFolders(const std::filesystem::path& folder) {
  env::Env& env = env::CurrentEnv();
  if (const auto info = env.Stat(folder); info && info->kind == env::FileKind::kFolder) return;
  // The climb ends at an existing folder, at a root, or at a relative name without a parent. With
  // /a present, /a/b/c makes /a/b first and then /a/b/c.
  if (folder.has_relative_path() && folder.has_parent_path() && folder.parent_path() != folder) {
    CreateFolders(folder.parent_path());
  }
  env.CreateFolder(folder, 0777);
}

}  // namespace

bool IsMasterName(std::string_view name) { return Lower(name) == "master"; }

// Strips the name down in a fixed order: spaces, protocol, port, then the split at the backslash.
// For example "tcp:localhost\Dev,1433" becomes "localhost\Dev", giving host "localhost" and
// instance "Dev"; a plain "localhost" gets the default instance.
std::string ResolveInstanceFolder(const std::string& instances_folder, const std::string& server) {
  std::string_view value = server;
  while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
  while (!value.empty() && value.back() == ' ') value.remove_suffix(1);
  for (std::string_view prefix : {"tcp:", "lpc:", "np:"}) {
    if (Lower(value.substr(0, prefix.size())) == prefix) value.remove_prefix(prefix.size());
  }
  if (const std::size_t comma = value.find(','); comma != std::string_view::npos) {
    value = value.substr(0, comma);  // a port: every local instance answers on its own
  }
  std::string_view host = value;
  std::string_view instance = "MSSQLSERVER";
  if (const std::size_t slash = value.find('\\'); slash != std::string_view::npos) {
    host = value.substr(0, slash);
    instance = value.substr(slash + 1);
  }
  if (!IsLocalHost(host) || !ValidInstanceName(instance)) throw NotFound(server);
  const std::filesystem::path root(instances_folder);
  // The exact spelling goes first: it saves listing the folder, and it decides between folders
  // that differ only in case.
  if (IsInstanceFolder(root / std::string(instance))) {
    return (root / std::string(instance)).string();
  }
  // Instance names ignore case, as the server's do.
  for (const std::string& name : NamesIn(root)) {
    if (Lower(name) == Lower(instance) && IsInstanceFolder(root / name)) {
      return (root / name).string();
    }
  }
  throw NotFound(server, root / std::string(instance), instance);
}

void CreateInstance(const std::string& instances_folder, const std::string& name) {
  if (!ValidInstanceName(name)) {
    throw CommandError<msg::kInvalidInstanceName>(name);
  }
  try {
    CreateFolders(instances_folder);
  } catch (const env::OsError& e) {
    throw CommandError<msg::kCannotCreateFolder>(e.path(), e.code().message());
  }
  // The file system may keep Dev and dev apart, but ResolveInstanceFolder matches without case, so
  // a name that differs only in case is refused here.
  for (const std::string& entry : NamesIn(instances_folder)) {
    if (Lower(entry) == Lower(name)) {
      throw CommandError<msg::kInstanceAlreadyExists>(entry, instances_folder);
    }
  }
  const std::filesystem::path folder = std::filesystem::path(instances_folder) / name;
  try {
    // A false result is treated as the folder already existing, which can happen if it appeared
    // after the listing above.
    if (!env::CurrentEnv().CreateFolder(folder, 0777)) throw env::OsError(EEXIST, folder);
  } catch (const env::OsError& e) {
    throw CommandError<msg::kCannotCreateFolder>(folder.string(), e.code().message());
  }
  // The master database is made as a temporary beside its name, so that a half-made
  // instance is never taken for one.
  const std::string master = (folder / kMasterData).string();
  const std::unique_ptr<env::Temporary> temporary = NewTemporary(master, "master");
  InitializeDataFile(temporary->path(), {"master", "mastlog"});
  {
    SqliteDatabase db = SqliteDatabase::Open(temporary->path(), SQLITE_OPEN_READWRITE);
    // NOCASE on the key carries over to name lookups, deletes and the conflict test in Put, so
    // Sales and SALES are one row.
    db.Exec(
        "CREATE TABLE vesk_sys_databases(name TEXT PRIMARY KEY NOT NULL COLLATE NOCASE, "
        "data_file TEXT NOT NULL, log_file TEXT NOT NULL, state TEXT NOT NULL)");
    NoteDatabaseCreated(db, "master");
  }
  // The log is written before master.mdf takes its final name, because that name is what makes the
  // folder an instance.
  WriteLogFile((folder / kMasterLog).string());
  // Flushed, file and folder: an instance is there, whole, once it is made, or not at all.
  ReplaceTarget(*temporary);
}

Catalog::Catalog(std::string instance_folder) : folder_(std::move(instance_folder)) {
  const std::filesystem::path folder(folder_);
  master_ = {"master", (folder / kMasterData).string(), (folder / kMasterLog).string(), "ONLINE"};
}

Catalog::~Catalog() { LeaveConnection(); }

Catalog::Call::~Call() {
  // Calls nest: Add holds one while Find opens and ends its own, so the connection must stay until
  // the outermost ends.
  if (--catalog_.calls_ == 0) catalog_.LeaveConnection();
}

SqliteDatabase& Catalog::Db() {
  if (!connection_.db) connection_ = TakeCatalogConnection(master_.data_file);
  return connection_.db;
}

void Catalog::LeaveConnection() {
  if (!connection_.db) return;
  // This runs from destructors, where an escaping exception would end the process.
  try {
    KeepCatalogConnection(master_.data_file, std::move(connection_));
  } catch (...) {
    // Not kept: the connection closes as it goes.
  }
  // Resetting the moved-from value makes the next Db() take a connection again.
  connection_ = {};
}

std::optional<CatalogEntry> Catalog::Find(std::string_view name) {
  if (IsMasterName(name)) return Master();
  // Declared before the statement, so the statement is destroyed first and the connection isn't
  // handed back with a query still open on it.
  const Call call(*this);
  SqliteStatement q = Db().Prepare(
      "SELECT name, data_file, log_file, state FROM vesk_sys_databases WHERE name = ?1");
  q.Bind(1, std::string(name));
  if (!q.Step()) return std::nullopt;
  return CatalogEntry{q.ColumnText(0), q.ColumnText(1), q.ColumnText(2), q.ColumnText(3)};
}

std::optional<CatalogEntry> Catalog::FindByDataFile(const std::string& data_file) {
  if (data_file == Master().data_file) return Master();
  const Call call(*this);
  // This column has SQLite's default collation, so paths match byte for byte, case included,
  // unlike names.
  SqliteStatement q = Db().Prepare(
      "SELECT name, data_file, log_file, state FROM vesk_sys_databases WHERE data_file = ?1");
  q.Bind(1, data_file);
  if (!q.Step()) return std::nullopt;
  return CatalogEntry{q.ColumnText(0), q.ColumnText(1), q.ColumnText(2), q.ColumnText(3)};
}

std::optional<CatalogEntry> Catalog::FindByFile(const std::string& file) {
  const CatalogEntry master = Master();
  if (file == master.data_file || file == master.log_file) return master;
  const Call call(*this);
  // One bound value is tested against both columns, so a path is found whether it is a database's
  // data file or its log.
  SqliteStatement q = Db().Prepare(
      "SELECT name, data_file, log_file, state FROM vesk_sys_databases "
      "WHERE data_file = ?1 OR log_file = ?1");
  q.Bind(1, file);
  if (!q.Step()) return std::nullopt;
  return CatalogEntry{q.ColumnText(0), q.ColumnText(1), q.ColumnText(2), q.ColumnText(3)};
}

std::vector<CatalogEntry> Catalog::List() {
  const Call call(*this);
  // The order ignores ASCII case, following the column's collation. Master's fixed entry isn't
  // added to the rows.
  SqliteStatement q =
      Db().Prepare("SELECT name, data_file, log_file, state FROM vesk_sys_databases ORDER BY name");
  std::vector<CatalogEntry> entries;
  while (q.Step()) {
    entries.push_back({q.ColumnText(0), q.ColumnText(1), q.ColumnText(2), q.ColumnText(3)});
  }
  return entries;
}

namespace {

// ?1 to ?4: the entry's name, data file, log file and state.
void RunWithEntry(SqliteStatement& q, const CatalogEntry& entry) {
  q.Bind(1, entry.name);
  q.Bind(2, entry.data_file);
  q.Bind(3, entry.log_file);
  q.Bind(4, entry.state);
  q.Run();
}

}  // namespace

void Catalog::Add(const CatalogEntry& entry) {
  const Call call(*this);
  // Looking first gives the server's own error for a taken name, where the insert alone would fail
  // on the primary key.
  if (IsMasterName(entry.name) || Find(entry.name)) {
    throw CommandError<msg::kDatabaseAlreadyExistsChooseDifferentDatabase>(entry.name);
  }
  SqliteStatement q = Db().Prepare(
      "INSERT INTO vesk_sys_databases(name, data_file, log_file, state) VALUES (?1, ?2, ?3, ?4)");
  RunWithEntry(q, entry);
  // Noted after the insert, so an insert that throws leaves no note behind.
  NoteCreated(entry.name);
}

void Catalog::Put(const CatalogEntry& entry) {
  const Call call(*this);
  // The update leaves the name column alone: putting "sales" over a row named "Sales" changes its
  // files and state but keeps the old spelling.
  SqliteStatement q = Db().Prepare(
      "INSERT INTO vesk_sys_databases(name, data_file, log_file, state) VALUES (?1, ?2, ?3, ?4) "
      "ON CONFLICT(name) DO UPDATE SET data_file = ?2, log_file = ?3, state = ?4");
  RunWithEntry(q, entry);
  NoteCreated(entry.name);
}

void Catalog::Remove(std::string_view name) {
  const Call call(*this);
  SqliteStatement q = Db().Prepare("DELETE FROM vesk_sys_databases WHERE name = ?1");
  q.Bind(1, std::string(name));
  // Deleting a name that has no row is no error in SQL, so ForgetCreated still runs for it.
  q.Run();
  ForgetCreated(name);
}

}  // namespace vesk::sqlserver
