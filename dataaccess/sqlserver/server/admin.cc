#include "dataaccess/sqlserver/server/admin.h"

#include <fmt/format.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <vector>

#include "dataaccess/sqlserver/errors.h"
#include "dataaccess/sqlserver/storage/backup_file.h"
#include "dataaccess/sqlserver/storage/database_file.h"
#include "dataaccess/sqlserver/storage/file_util.h"
#include "dataaccess/sqlserver/storage/open_files.h"
#include "dataaccess/sqlserver/values/text_util.h"
#include "env/env.h"
#include "env/file_identity.h"
#include "env/file_rules.h"
#include "env/os_error.h"

namespace vesk::sqlserver {

namespace {

void RefuseInTransaction(Session& session, std::string_view what) {
  if (session.InTransaction()) {
    throw CommandError<msg::kStatementNotAllowedWithinMultiStatement>(what);
  }
}

void CheckFolderOf(const std::string& path) {
  const std::optional<env::FileInfo> folder = env::CurrentEnv().Stat(env::FolderOf(path));
  if (!folder || folder->kind != env::FileKind::kFolder) {
    throw CommandError<msg::kDirectoryLookupFileFailedOperatingSystem>(path);
  }
}

void RemoveQuietly(const std::string& path) {
  // Usually nothing is there: asked first, that costs no failed unlink and no exception.
  if (path.empty() || !env::CurrentEnv().StatLink(path)) return;
  try {
    env::CurrentEnv().Remove(path);
  } catch (const env::OsError&) {
    // Nothing there, which is what was wanted.
  }
}

// Holds a database file's exclusive lock, so that no other process reads or writes it
// while it is replaced.
class ExclusiveLock {
 public:
  ExclusiveLock(Session& session, const std::string& data_file) {
    if (!FileExists(data_file)) return;
    db_ = SqliteDatabase::Open(data_file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
    const long seconds = session.command_timeout();
    sqlite3_busy_timeout(db_.get(), seconds > 0 ? static_cast<int>(seconds * 1000) : INT32_MAX);
    try {
      db_.Exec("BEGIN EXCLUSIVE");
      // A read rolls back a journal left by a crash before the file goes away.
      db_.Exec("SELECT count(*) FROM sqlite_schema");
    } catch (const Error& e) {
      // A file that is no database is replaced without a lock; no connection can use it.
      if (e.Number() != hresult::kTimeout) return;
      throw CommandError<msg::kExclusiveAccessCouldNotObtainedBecause>();
    }
  }

 private:
  SqliteDatabase db_;
};

}  // namespace

void RunCreateDatabase(Session& session, const CreateDatabaseStatement& s) {
  RefuseInTransaction(session, "CREATE DATABASE");
  if (s.name.empty() || s.name.size() > 128) {
    throw CommandError<msg::kDatabaseNameNotValid>(s.name);
  }
  Catalog& catalog = session.catalog();
  if (catalog.Find(s.name)) {
    throw CommandError<msg::kDatabaseAlreadyExistsChooseDifferentDatabase>(s.name);
  }
  const std::filesystem::path folder(catalog.instance_folder());
  const std::string data_file =
      CanonicalPath(s.data ? s.data->file_name : (folder / (s.name + ".mdf")).string());
  const std::string log_file = CanonicalPath(
      s.log ? s.log->file_name
            : (std::filesystem::path(data_file).parent_path() / (s.name + "_log.ldf")).string());
  LogicalNames names{s.data && !s.data->logical_name.empty() ? s.data->logical_name : s.name,
                     s.log && !s.log->logical_name.empty() ? s.log->logical_name : s.name + "_log"};
  if (data_file == log_file) {
    throw CommandError<msg::kFileGivenTwiceDataFileLog>(data_file);
  }
  if (SameName(names.data, names.log)) {
    throw CommandError<msg::kLogicalFileNameAlreadyUseChoose>(names.log);
  }
  for (const std::string* file : {&data_file, &log_file}) {
    CheckFolderOf(*file);
    if (std::optional<CatalogEntry> other = catalog.FindByFile(*file)) {
      throw CommandError<msg::kFileCannotUsedBelongsDatabase>(*file, other->name);
    }
  }
  if (s.for_attach) {
    if (!FileExists(data_file)) {
      throw CommandError<msg::kUnableOpenPhysicalFile>(data_file, OsErrorText(ENOENT));
    }
    SqliteDatabase db = SqliteDatabase::Open(data_file, SQLITE_OPEN_READWRITE);
    sqlite3_busy_timeout(db.get(), 30000);
    CheckDataFile(db.get(), "main", data_file);
    EnsureLogFile(log_file);
  } else {
    if (FileExists(log_file)) {
      throw CommandError<msg::kCannotCreateFileBecauseAlreadyExists>(log_file);
    }
    CreateDataFile(data_file, names);
    try {
      WriteLogFile(log_file);
    } catch (...) {
      RemoveQuietly(data_file);
      throw;
    }
  }
  try {
    catalog.Add({s.name, data_file, log_file, "ONLINE"});
  } catch (...) {
    if (!s.for_attach) {
      RemoveQuietly(data_file);
      RemoveQuietly(log_file);
    }
    throw;
  }
  OpenFiles::Get().Replaced(data_file);
}

void RunDropDatabase(Session& session, const DropDatabaseStatement& s) {
  RefuseInTransaction(session, "DROP DATABASE");
  Catalog& catalog = session.catalog();
  for (const std::string& name : s.names) {
    if (IsMasterName(name)) {
      throw CommandError<msg::kCannotDropDatabaseMasterBecauseSystem>();
    }
    std::optional<CatalogEntry> entry = catalog.Find(name);
    if (!entry) {
      if (s.if_exists) continue;
      throw CommandError<msg::kCannotDropDatabaseBecauseDoesNot>(name);
    }
    session.Forget(entry->name);
    if (OpenFiles::Get().Users(entry->data_file) > 0) {
      throw CommandError<msg::kCannotDropDatabaseBecauseCurrentlyUse>(entry->name);
    }
    {
      ExclusiveLock lock(session, entry->data_file);
      catalog.Remove(entry->name);
      RemoveQuietly(entry->data_file);
      RemoveQuietly(entry->data_file + "-journal");
    }
    RemoveQuietly(entry->log_file);
    OpenFiles::Get().Replaced(entry->data_file);
  }
}

namespace {

// The database's file as SQLite has committed it, read through SQLite's own handle of the
// file inside a read transaction that lasts as long as this object: no connection can
// commit to the file meanwhile, a journal left by a crash has been rolled back, and no
// descriptor of the file is opened here (closing one would drop SQLite's locks on it). The
// image is the database's pages, as the online backup would copy them, read straight into
// the backup file instead of into an image file of their own first.
class CommittedImage {
 public:
  CommittedImage(Session& session, const DatabaseRef& db)
      : handle_(session.handle()), data_file_(db.data_file) {
    Exec("BEGIN");
    try {
      const std::string schema = Quote(db.alias);
      // The read takes the database's shared lock, held until the transaction ends.
      Number("SELECT count(*) FROM " + schema + ".sqlite_schema");
      size_ = static_cast<std::uint64_t>(Number("PRAGMA " + schema + ".page_count")) *
              static_cast<std::uint64_t>(Number("PRAGMA " + schema + ".page_size"));
      if (sqlite3_file_control(handle_, db.alias.c_str(), SQLITE_FCNTL_FILE_POINTER, &file_) !=
              SQLITE_OK ||
          file_ == nullptr || file_->pMethods == nullptr) {
        throw CommandError<msg::kDatabaseImageUnreadable>(data_file_);
      }
    } catch (...) {
      End();
      throw;
    }
  }
  ~CommittedImage() { End(); }
  CommittedImage(const CommittedImage&) = delete;
  CommittedImage& operator=(const CommittedImage&) = delete;

  ImageSource Source() {
    return {size_, [this](std::uint64_t offset, std::uint8_t* data, std::size_t size) {
              // A short read fills the rest with zeros and says so: the file lost pages.
              if (file_->pMethods->xRead(file_, data, static_cast<int>(size),
                                         static_cast<sqlite3_int64>(offset)) != SQLITE_OK) {
                throw CommandError<msg::kDatabaseImageUnreadable>(data_file_);
              }
            }};
  }

 private:
  void Exec(const char* sql) {
    const int rc = sqlite3_exec(handle_, sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) ThrowSqlite(handle_, rc);
  }
  std::int64_t Number(const std::string& sql) {
    SqliteStatement statement(handle_, sql);
    if (!statement.Step()) throw CommandError<msg::kDatabaseImageUnreadable>(data_file_);
    return statement.ColumnInt(0);
  }
  // A read transaction has nothing to keep: its end only lets go of the lock. A commit
  // leaves a statement of the session that is still reading as it was, where a rollback
  // would abort it.
  void End() {
    if (sqlite3_get_autocommit(handle_)) return;
    if (sqlite3_exec(handle_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
      sqlite3_exec(handle_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
  }

  sqlite3* handle_;
  std::string data_file_;
  std::uint64_t size_ = 0;
  sqlite3_file* file_ = nullptr;
};

}  // namespace

namespace {

// A backup goes to a file of its own. The files of the instance and of every database it
// holds (with SQLite's companions beside them) are in use, whether the path names them,
// links to them or reaches them through "..". An existing file is replaced only when it is
// a backup: this server's backup file holds one backup set, so writing to an existing
// backup replaces that set, with or without INIT or FORMAT (FILE = 1 then reads the newest
// set, never a stale one). Any other file is refused rather than destroyed.
void CheckBackupTarget(Session& session, const std::string& path) {
  Catalog& catalog = session.catalog();
  std::vector<CatalogEntry> entries = catalog.List();
  entries.push_back(catalog.Master());
  // Each folder is resolved once: a file's companions lie beside it, and a link among them
  // is found by its identity below.
  std::map<std::string, std::string> folders;
  for (const CatalogEntry& entry : entries) {
    for (const std::string* file : {&entry.data_file, &entry.log_file}) {
      const std::filesystem::path catalogued(*file);
      const auto [folder, fresh] = folders.try_emplace(catalogued.parent_path().string());
      if (fresh) folder->second = CanonicalPath(folder->first.empty() ? "." : folder->first);
      for (const char* companion : {"", "-journal", "-wal", "-shm"}) {
        const std::string used =
            (std::filesystem::path(folder->second) / (catalogued.filename().string() + companion))
                .string();
        if (path != used && !env::SameFile(path, used)) continue;
        throw CommandError<msg::kCannotOpenBackupDeviceOperatingSystem>(path);
      }
    }
  }
  if (!FileExists(path)) return;
  try {
    (void)ReadBackupHeader(path);
  } catch (const Error& e) {
    if (e.Number() == hresult::kTimeout) throw;
    throw CommandError<msg::kMediaFamilyMalformedOnBackup>(path);
  }
}

}  // namespace

void RunBackup(Session& session, const BackupStatement& s) {
  RefuseInTransaction(session, "BACKUP DATABASE");
  const DatabaseRef db = session.Resolve(s.database);
  // Resolved once: every check and the write below use this one path.
  const std::string path = CanonicalPath(s.path);
  CheckFolderOf(path);
  CheckBackupTarget(session, path);
  // Checked when the session opened or attached the database, which the session does again
  // when another statement has replaced its file since.
  const LogicalNames names =
      db.names.data.empty() ? CheckDataFile(session.handle(), db.alias, db.data_file) : db.names;
  CommittedImage image(session, db);
  BackupHeader header;
  header.database_name = db.name;
  header.data_logical_name = names.data;
  header.log_logical_name = names.log;
  header.data_file = db.data_file;
  header.log_file = db.log_file;
  header.backup_time = std::chrono::duration_cast<std::chrono::seconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
  WriteBackupFile(path, header, image.Source());
}

namespace {

ResultSet FileList(const BackupHeader& h) {
  ResultSet r;
  r.columns = {{"LogicalName", SqlType{TypeId::kNVarChar, 128}},
               {"PhysicalName", SqlType{TypeId::kNVarChar, 260}},
               {"Type", SqlType{TypeId::kChar, 1}}};
  r.rows.push_back({h.data_logical_name, h.data_file, std::string("D")});
  r.rows.push_back({h.log_logical_name, h.log_file, std::string("L")});
  return r;
}

ResultSet HeaderRow(const BackupHeader& h) {
  ResultSet r;
  r.columns = {{"DatabaseName", SqlType{TypeId::kNVarChar, 128}},
               {"BackupFinishDate", SqlType{TypeId::kDateTime}},
               {"BackupSize", SqlType{TypeId::kBigInt}}};
  const Date finished{std::chrono::sys_seconds(std::chrono::seconds(h.backup_time))};
  r.rows.push_back({h.database_name, finished.IsValid() ? SqlValue{finished.ToText()} : SqlValue{},
                    static_cast<std::int64_t>(h.image_size)});
  return r;
}

// Checks that an extracted image is a database of this server. The checksum has already
// shown that the image is the one BACKUP wrote; this refuses a backup that was made
// whole around something else. Damage inside a well-formed image is SQLite's to find when
// the database is read, and costs more to look for here than the whole restore.
void CheckImage(Session& session, env::Temporary& image_file, const std::string& backup_path) {
  const std::string& image = image_file.path();
  try {
    CheckSqliteHeader(image_file.file());
    SqliteDatabase db = SqliteDatabase::Open(image, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX);
    sqlite3_progress_handler(
        db.get(), 1000, [](void* s) { return static_cast<Session*>(s)->PastDeadline() ? 1 : 0; },
        &session);
    CheckDataFile(db.get(), "main", image);
  } catch (const Error& e) {
    if (e.Number() == hresult::kTimeout) throw;
    throw CommandError<msg::kBackupSetDeviceHoldsDamagedDatabase>(backup_path, e.Description());
  }
}

}  // namespace

namespace {

// A backup that is one of the files it would replace (a link to it, hard or symbolic) would
// be overwritten while it is read.
void RefuseBackupThatIsTarget(const std::string& shown, const std::string& backup,
                              const std::string& target) {
  if (env::SameFile(backup, target)) {
    throw CommandError<msg::kBackupDeviceSameFileAsWhich>(shown, target);
  }
}

}  // namespace

void RunRestore(Session& session, const RestoreStatement& s, std::vector<ResultSet>& results) {
  RefuseInTransaction(session, "RESTORE");
  const std::string path = CanonicalPath(s.path);
  if (s.what != RestoreStatement::What::kDatabase) {
    const BackupHeader header = ReadBackupFile(path, nullptr);
    if (s.what == RestoreStatement::What::kFileListOnly) results.push_back(FileList(header));
    if (s.what == RestoreStatement::What::kHeaderOnly) results.push_back(HeaderRow(header));
    return;
  }
  if (s.norecovery) {
    throw CommandError<msg::kRestoreNorecoveryNotSupportedServerRestores>();
  }
  if (IsMasterName(s.database)) {
    throw CommandError<msg::kMasterDatabaseCannotRestoredServer>();
  }
  Catalog& catalog = session.catalog();
  const std::optional<CatalogEntry> existing = catalog.Find(s.database);
  if (existing) {
    for (const std::string* file : {&existing->data_file, &existing->log_file}) {
      RefuseBackupThatIsTarget(s.path, path, *file);
    }
  }
  // Opened once: the header checked here and the whole file read below are of one file.
  BackupFile backup(path);
  const BackupHeader& header = backup.header();
  const std::string name = existing ? existing->name : s.database;

  // Where each file goes: its MOVE, else where the database has it now, else where the
  // backup says it was.
  std::string data_target = existing ? existing->data_file : header.data_file;
  std::string log_target = existing ? existing->log_file : header.log_file;
  for (const auto& [logical, target] : s.moves) {
    if (SameName(logical, header.data_logical_name)) {
      data_target = target;
    } else if (SameName(logical, header.log_logical_name)) {
      log_target = target;
    } else {
      throw CommandError<msg::kLogicalFileNotPartDatabaseUse>(logical, name);
    }
  }
  data_target = CanonicalPath(data_target);
  log_target = CanonicalPath(log_target);
  if (data_target == log_target) {
    throw CommandError<msg::kDataFileLogFileCannotBoth>(data_target);
  }
  if (existing && !s.replace && !SameName(existing->name, header.database_name)) {
    throw CommandError<msg::kBackupSetHoldsBackupDatabaseOther>(existing->name);
  }
  for (const std::string* target : {&data_target, &log_target}) {
    CheckFolderOf(*target);
    const std::optional<CatalogEntry> owner = catalog.FindByFile(*target);
    if (owner && !SameName(owner->name, name)) {
      throw CommandError<msg::kFileCannotOverwrittenBeingUsedDatabase>(*target, owner->name);
    }
    if (!owner && !s.replace && FileExists(*target)) {
      throw CommandError<msg::kFileCannotRestoredOverExistingFile>(*target);
    }
  }
  for (const std::string* target : {&data_target, &log_target}) {
    RefuseBackupThatIsTarget(s.path, path, *target);
    if (env::ReadOnly(*target)) {
      throw CommandError<msg::kOperatingSystemReturnedError5Access>(*target);
    }
  }
  if (existing) {
    session.Forget(existing->name);
    if (OpenFiles::Get().Users(existing->data_file) > 0) {
      throw CommandError<msg::kExclusiveAccessCouldNotObtainedBecause>();
    }
  }
  if (OpenFiles::Get().Users(data_target) > 0) {
    throw CommandError<msg::kExclusiveAccessCouldNotObtainedBecause>();
  }
  // A file that another program holds (a record lock or a flock lock, which no lock of
  // SQLite's sees) is refused rather than pulled from under it by the rename below. No
  // connection of this process has it open (checked above), so asking is safe.
  for (const std::string* target : {&data_target, &log_target}) {
    if (env::InUse(*target)) {
      throw CommandError<msg::kOperatingSystemReturnedError32Process>(*target);
    }
  }

  // Everything is read and checked into new files beside the targets before any file of
  // the instance changes.
  const std::unique_ptr<env::Temporary> image_file = NewCheckedTemporary(data_target, "restore");
  // The image is flushed by its replace below, before its rename: nothing changes until it
  // is whole on the disk. It is written and checked through the temporary's own handle.
  backup.ReadWhole(&image_file->file());
  CheckImage(session, *image_file, path);
  const std::unique_ptr<env::Temporary> log_file = NewCheckedTemporary(log_target, "restore");
  WriteLogFile(log_file->path());

  {
    ExclusiveLock old_lock(session, existing ? existing->data_file : data_target);
    std::optional<ExclusiveLock> target_lock;
    if (existing && existing->data_file != data_target) target_lock.emplace(session, data_target);
    // The log file is not flushed: nothing ever reads it back, so one that a crash leaves
    // short does no harm, and a missing one is written again when its database opens. Put
    // first, its rename is made durable by the image's folder flush when they share a
    // folder. Only the image must be whole before it replaces anything.
    ReplaceTarget(*log_file, env::Temporary::Durability::kUnflushed);
    // Flushed, file and folder: the database is the old one or the restored one, whole,
    // and the restored one before the catalogue records it.
    ReplaceTarget(*image_file);
    RemoveQuietly(data_target + "-journal");
  }
  catalog.Put({name, data_target, log_target, "ONLINE"});
  OpenFiles::Get().Replaced(data_target);
  if (existing) OpenFiles::Get().Replaced(existing->data_file);
}

}  // namespace vesk::sqlserver
