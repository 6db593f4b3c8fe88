/*
 * One SQLite connection, opened on an in-memory main database, carries every database file as an
 * attached schema. Open and SchemaForPath resolve a path to a file identity, look for an
 * attachment that fits it and call Attach when there is none; both then count a user and check the
 * password. Release takes a user away and moves an unused attachment to a waiting list, which
 * DetachPending empties as soon as no transaction or statement stands in the way. Statements are
 * bound and stepped here too, so that errors raised inside the registered functions come out
 * instead of SQLite's general ones.
 */
#include "dataaccess/jet/workspace.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "dataaccess/jet/errors.h"
#include "dataaccess/jet/file_check.h"
#include "dataaccess/jet/password.h"
#include "dataaccess/jet/system_tables.h"
#include "dataaccess/jet/table_lookup.h"
#include "dataaccess/jet/value_codec.h"
#include "env/env.h"
#include "env/file_rules.h"
#include "env/os_error.h"
#include "env/snapshot.h"
#include "env/sqlite_vfs.h"

namespace vesk::jet {

namespace {

// How long a statement waits for a lock that another process holds before it fails.
constexpr int kBusyTimeoutMs = 1000;
constexpr long kCannotOpenMore = 3048;

// Works on bytes, so a space becomes %20 and a two-byte UTF-8 letter becomes two escapes. Without
// it a '?' or '#' in a file name would end the path inside the URI that Attach builds, and a '%'
// would be read as an escape. The slash stays, as it separates folders.
std::string PercentEncoded(const std::string& path) {
  std::string out;
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

env::FileId IdOfOpened(const std::string& canonical, const std::string& shown) {
  const std::optional<env::FileId> id = env::IdOf(canonical);
  if (!id)
    throw Error(jeterr::kFileNotFound, fmt::format("Could not find the file {}.", Quoted(shown)));
  return *id;
}

std::string NameOf(const std::string& path) { return std::filesystem::path(path).filename(); }

}  // namespace

Workspace::Workspace(const EngineOptions& options) {
  // The URI flag is what lets ATTACH understand the "file:...?mode=" names used later.
  const int rc = sqlite3_open_v2(
      ":memory:", &db_,
      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
      env::SqliteVfsName());
  if (rc != SQLITE_OK) {
    // SQLite may hand out a handle even when opening fails, and the destructor does not run for a
    // constructor that throws, so the handle is closed here.
    sqlite3_close_v2(db_);
    db_ = nullptr;
    throw Error(jeterr::kEngineFailure, "The database engine could not start.");
  }
  sqlite3_extended_result_codes(db_, 1);
  sqlite3_busy_timeout(db_, kBusyTimeoutMs);
  // The functions keep a pointer to function_errors_, through which Step learns of their failures.
  RegisterFunctions(db_, &function_errors_);
  for (const std::string& folder : options.read_only_folders) {
    read_only_folders_.push_back(env::WeaklyCanonical(folder));
  }
  if (!options.snapshot_folder.empty()) {
    snapshot_folder_ = options.snapshot_folder;
    // Attach appends the bare file name to this folder, so it has to end in a slash.
    if (snapshot_folder_.back() != '/') snapshot_folder_ += '/';
  }
}

// Members are destroyed after this body, so the close comes before the snapshots are let go.
Workspace::~Workspace() { sqlite3_close_v2(db_); }

// Asks SQLite instead of keeping a flag, so a transaction that SQLite rolled back by itself is
// noticed.
bool Workspace::InTransaction() const { return sqlite3_get_autocommit(db_) == 0; }

// The pointer returned is good only until attachments_ next grows or shrinks. An attachment taken
// back from the waiting list comes with zero users, so the caller has to count itself in.
Workspace::Attachment* Workspace::Find(const env::FileId& id) {
  for (Attachment& a : attachments_) {
    if (a.id == id) return &a;
  }
  for (auto it = pending_detach_.begin(); it != pending_detach_.end(); ++it) {
    if (it->id == id) {
      attachments_.push_back(std::move(*it));
      pending_detach_.erase(it);
      // A mark left from an earlier IN clause would let ReleaseTemporary take the file from its
      // new user.
      attachments_.back().temporary = false;
      return &attachments_.back();
    }
  }
  return nullptr;
}

// A file is protected by where its name lies as well as by where a link leads: a link in
// the staging folder never opens the file it names for writing.
bool Workspace::Protected(const std::string& path, const std::string& canonical) const {
  const std::filesystem::path given(path);
  // Only the folder is resolved and the last name stays as given: a link /staging/a.mdb to
  // /data/a.mdb is tested as /staging/a.mdb here and as /data/a.mdb through `canonical`. A bare
  // file name counts as lying in the current folder.
  const std::filesystem::path folder =
      env::WeaklyCanonical(given.has_parent_path() ? given.parent_path() : ".");
  const std::string entry = (folder / given.filename()).string();
  for (const std::string& protected_folder : read_only_folders_) {
    if (IsBelow(canonical, protected_folder) || IsBelow(entry, protected_folder)) return true;
  }
  return false;
}

Workspace::Attachment* Workspace::FindSameMode(const std::string& path, const env::FileId& id,
                                               bool read_only) {
  Attachment* a = Find(id);
  // One file open both read-only and for writing would be read as unchanging while it
  // changes; a backup that is the live file itself would empty the tables it refills.
  if (a != nullptr && a->read_only != read_only) {
    throw Error(
        jeterr::kFileInUse,
        fmt::format("Could not use {}: it is the same file as {}, which is open {}.", Quoted(path),
                    Quoted(a->shown), a->read_only ? "read-only" : "for writing"));
  }
  return a;
}

// The new attachment has no users yet; the caller sets the count. It joins attachments_ only after
// every check has passed, so a failure leaves no half-open entry behind.
Workspace::Attachment& Workspace::Attach(const std::string& canonical, const env::FileId& id,
                                         const std::string& shown, bool read_only) {
  if (InTransaction()) {
    throw Error(jeterr::kInvalidOperation,
                fmt::format("Cannot open {} while a transaction is open: open every database "
                            "before BeginTrans.",
                            Quoted(shown)));
  }
  DetachPending();
  // Files waiting to be detached still occupy a slot in SQLite, so they count: with a limit of 10,
  // eight open and two waiting leave no room. The argument -1 reads the limit without changing it.
  if (static_cast<int>(attachments_.size() + pending_detach_.size()) >=
      sqlite3_limit(db_, SQLITE_LIMIT_ATTACHED, -1)) {
    throw Error(
        kCannotOpenMore,
        fmt::format("Cannot open {}: no more databases can be open at once.", Quoted(shown)));
  }
  Attachment a;
  // The number only rises, so a schema name kept after its file was closed never reaches another
  // file.
  a.schema = "jet" + std::to_string(++next_schema_);
  a.canonical = canonical;
  a.id = id;
  a.shown = shown;
  a.read_only = read_only;
  a.no_write_permission = !read_only && env::ReadOnly(canonical);
  if (read_only && !snapshot_folder_.empty()) {
    try {
      a.snapshot = env::TakeSnapshot(canonical, snapshot_folder_ + NameOf(canonical));
    } catch (const env::OsError& e) {
      // The staged file itself refused (unreadable, say): the data folder is not to blame.
      if (e.path() == canonical && e.errno_value() != EAGAIN) {
        throw Error(jeterr::kDiskIo,
                    fmt::format("Cannot read {}: {}.", Quoted(shown), e.code().message()));
      }
      // Reached for trouble in the snapshot folder, and for EAGAIN on the staged file itself.
      throw Error(jeterr::kDiskIo,
                  fmt::format("Cannot read {}: no private copy of it could be "
                              "made in {} ({}).",
                              Quoted(shown), Quoted(snapshot_folder_), e.code().message()));
    }
  }
  const std::string& file = a.snapshot ? a.snapshot->path() : canonical;
  // The header is read with a descriptor of our own. Closing it would drop the POSIX
  // locks SQLite holds on the same file, so this happens only for a file that is not
  // attached yet.
  CheckDatabaseFile(file, shown, !read_only);
  // No mode asks for creation, so a file that vanished after the check is an error and is not made
  // anew as an empty database.
  const char* mode = read_only               ? "?mode=ro&immutable=1"
                     : a.no_write_permission ? "?mode=ro"
                                             : "?mode=rw";
  // For example, /data/a b.mdb opened for writing gives file:/data/a%20b.mdb?mode=rw.
  const std::string uri = "file:" + PercentEncoded(file) + mode;
  {
    Stmt attach(db_, "ATTACH ?1 AS " + sql::QuoteIdentifier(a.schema));
    attach.BindText(1, uri);
    try {
      attach.Step();
    } catch (const Error& e) {
      if (e.Number() == jeterr::kLocked) throw FileInUse(shown);
      throw Error(e.Number(), fmt::format("Cannot open {}: {}", Quoted(shown), e.Description()));
    }
  }
  // The file is attached from here on, so a failure has to detach it again before it is passed on.
  try {
    CheckIsJetDatabase(db_, a.schema, shown);
    if (!read_only && !a.no_write_permission) {
      // A file can carry WAL mode in its header from an earlier program; it is set back because a
      // commit over several files is atomic only with rollback journals.
      Stmt mode(db_, "PRAGMA " + sql::QuoteIdentifier(a.schema) + ".journal_mode");
      if (mode.Step() && mode.ColumnText(0) != "delete") {
        // The reading statement has to end first, as an open one can keep the mode from changing.
        mode.Finalize();
        Exec(db_, "PRAGMA " + sql::QuoteIdentifier(a.schema) + ".journal_mode = DELETE");
      }
    }
  } catch (const Error& e) {
    sqlite3_exec(db_, ("DETACH " + sql::QuoteIdentifier(a.schema)).c_str(), nullptr, nullptr,
                 nullptr);
    if (e.Number() == jeterr::kLocked) throw FileInUse(shown);
    // A message that already names the file passes unchanged; one without the name is replaced, so
    // the user learns which file is meant.
    if (e.Number() == jeterr::kUnrecognizedFormat &&
        e.Description().find(Quoted(shown)) == std::string::npos) {
      throw Error(e.Number(), fmt::format("Unrecognized database format: {} is damaged or no "
                                          "Jet stand-in database.",
                                          Quoted(shown)));
    }
    throw;
  }
  attachments_.push_back(std::move(a));
  return attachments_.back();
}

// A file without a stored hash accepts whatever password is given.
void Workspace::CheckPassword(const Attachment& a, const std::string& password) {
  const auto hash = ReadPasswordHash(db_, a.schema);
  if (hash && !VerifyPassword(password, *hash)) {
    throw Error(jeterr::kNotValidPassword,
                fmt::format("Not a valid password for {}.", Quoted(a.shown)));
  }
}

Workspace::Opened Workspace::Open(const std::string& path, const std::string& password) {
  const std::string canonical = CanonicalFile(path);
  const env::FileId id = IdOfOpened(canonical, path);
  const bool read_only = Protected(path, canonical);
  Attachment* a = FindSameMode(path, id, read_only);
  if (a == nullptr) a = &Attach(canonical, id, path, read_only);
  // Counted before the password check, so that Release in the handler takes away exactly this
  // user; others sharing the file keep it.
  ++a->users;
  // Copied out because Release may erase the attachment and leave `a` dangling.
  const std::string schema = a->schema;
  const bool no_write_permission = a->no_write_permission;
  try {
    CheckPassword(*a, password);
  } catch (...) {
    Release(schema);
    throw;
  }
  return Opened{schema, canonical, read_only, no_write_permission};
}

void Workspace::Close(const std::string& schema) { Release(schema); }

// With two users the count falls to 1 and the file stays; at 0 it moves to the waiting list and a
// detach is tried at once. An unknown schema is ignored.
void Workspace::Release(const std::string& schema) {
  const auto it = std::find_if(attachments_.begin(), attachments_.end(),
                               [&](const Attachment& a) { return a.schema == schema; });
  if (it == attachments_.end()) return;
  if (--it->users > 0) return;
  pending_detach_.push_back(std::move(*it));
  attachments_.erase(it);
  DetachPending();
}

void Workspace::DetachPending() {
  // Inside a transaction the file may still have changes to commit or roll back; Commit and
  // Rollback call this again afterwards.
  if (InTransaction()) return;
  for (auto it = pending_detach_.begin(); it != pending_detach_.end();) {
    // A detach fails while a statement still reads the file; it is tried again later.
    if (sqlite3_exec(db_, ("DETACH " + sql::QuoteIdentifier(it->schema)).c_str(), nullptr, nullptr,
                     nullptr) == SQLITE_OK) {
      // Erasing the entry also lets go of its snapshot, which has to last as long as SQLite reads
      // it.
      it = pending_detach_.erase(it);
    } else {
      ++it;
    }
  }
}

void Workspace::ReleaseTemporary() {
  // The names are gathered first because Release erases from attachments_, which would upset the
  // loop over it.
  std::vector<std::string> temporary;
  for (const Attachment& a : attachments_) {
    if (a.temporary) temporary.push_back(a.schema);
  }
  for (const std::string& schema : temporary) Release(schema);
}

std::optional<sql::TableInfo> Workspace::FindTable(const std::string& schema,
                                                   const std::string& name) {
  return LookupTable(db_, schema, name);
}

// A file with users is returned without a password check or a further user. So a statement naming
// one file twice attaches it once, and one release is enough.
std::string Workspace::SchemaForPath(const std::string& path) {
  const std::string canonical = CanonicalFile(path);
  const env::FileId id = IdOfOpened(canonical, path);
  const bool read_only = Protected(path, canonical);
  Attachment* a = FindSameMode(path, id, read_only);
  // Zero users means Find took the file back from the waiting list: it is attached, even within a
  // transaction, but needs its user and password check again.
  if (a != nullptr && a->users > 0) return a->schema;
  if (a == nullptr) {
    // Attach would refuse as well; testing here gives a message that speaks of the IN clause.
    if (InTransaction()) {
      throw Error(jeterr::kInvalidOperation,
                  fmt::format("The database {} named by the IN clause is not open: inside a "
                              "transaction it must be opened before BeginTrans.",
                              Quoted(path)));
    }
    a = &Attach(canonical, id, path, read_only);
  }
  a->users = 1;
  a->temporary = true;
  const std::string schema = a->schema;
  try {
    CheckPassword(*a, "");
  } catch (const Error&) {
    Release(schema);
    throw Error(jeterr::kNotValidPassword,
                fmt::format("Not a valid password for {}: the IN clause names a database that "
                            "has a password; open it with its password first.",
                            Quoted(path)));
  }
  return schema;
}

void Workspace::Begin() {
  if (InTransaction()) {
    throw Error(jeterr::kTransactionNesting,
                "Could not start a transaction: one is open already, and they do not nest.");
  }
  Exec(db_, "BEGIN");
}

void Workspace::Commit() {
  if (!InTransaction()) {
    throw Error(jeterr::kNoTransaction, "CommitTrans without a transaction begun by BeginTrans.");
  }
  Exec(db_, "COMMIT");
  // Files closed during the transaction can be detached only now that it has ended.
  DetachPending();
}

void Workspace::Rollback() {
  if (!InTransaction()) {
    // A failure that SQLite answers by rolling back on its own (a full disk, say) has
    // ended the transaction already; that is what the caller asks for.
    DetachPending();
    return;
  }
  Exec(db_, "ROLLBACK");
  DetachPending();
}

void Workspace::Bind(sqlite3_stmt* stmt, const sql::Translation& translation) {
  for (std::size_t i = 0; i < translation.params.size(); ++i) {
    // SQLite numbers parameters from 1, so params[0] goes to the first.
    BindValue(stmt, static_cast<int>(i + 1), translation.params[i]);
  }
}

bool Workspace::Step(sqlite3_stmt* stmt) {
  // An error left by an earlier step must not be blamed on this one.
  function_errors_.pending.reset();
  const int rc = sqlite3_step(stmt);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // Looked at before the result code, since the function's own error says more than SQLite's
  // report of a failed function.
  if (function_errors_.pending) {
    Error e = *function_errors_.pending;
    function_errors_.pending.reset();
    throw e;
  }
  // Extended codes keep the basic code in the low byte: 1032 & 0xff is 8, SQLITE_READONLY.
  if ((rc & 0xff) == SQLITE_READONLY) throw ReadOnlyWrite(rc);
  throw SqliteError(db_, rc);
}

// The result code does not name the file, so the first attachment that lacks write permission is
// named.
Error Workspace::ReadOnlyWrite(int rc) const {
  for (const Attachment& a : attachments_) {
    if (a.no_write_permission) return ReadOnlyFile(a.shown);
  }
  return SqliteError(db_, rc);
}

void Workspace::RunAction(const sql::Translation& translation) {
  try {
    // The statement lives inside the try block, so it is gone before ReleaseTemporary runs; while
    // alive it could keep its files from being detached.
    Stmt stmt(db_, translation.sql);
    Bind(stmt.get(), translation);
    while (Step(stmt.get())) {
    }
  } catch (...) {
    ReleaseTemporary();
    throw;
  }
  ReleaseTemporary();
}

// Files attached for an IN clause stay, since their rows are still to be read; ReleaseTemporary
// lets them go.
Stmt Workspace::PrepareQuery(const sql::Translation& translation) {
  Stmt stmt(db_, translation.sql);
  Bind(stmt.get(), translation);
  return stmt;
}

}  // namespace vesk::jet
