/*
 * Runs one client's connection on top of SQLite: the current database is opened as main, others
 * are attached on demand, and statements are wrapped in locks, savepoints and deadlines. Open and
 * SwitchTo both lead to OpenMain, while Execute parses a batch and hands its statements on one by
 * one. Writes go through WriteScope, whose LockForWrite also starts the SQLite part of an open
 * transaction. Failures of prepared statements return through Fail, which first checks the
 * transaction flags against SQLite's autocommit state. Code that rolls back must also empty
 * found_tables_ and release the locks that no longer guard anything.
 */
#include "dataaccess/sqlserver/server/session.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <thread>

#include "dataaccess/ado_errors.h"
#include "dataaccess/sqlserver/errors.h"
#include "dataaccess/sqlserver/execute/executor.h"
#include "dataaccess/sqlserver/parse/parser.h"
#include "dataaccess/sqlserver/server/database_locks.h"
#include "dataaccess/sqlserver/storage/database_file.h"
#include "dataaccess/sqlserver/storage/file_util.h"
#include "dataaccess/sqlserver/storage/open_files.h"
#include "dataaccess/sqlserver/values/text_util.h"
#include "env/file_rules.h"
#include "env/sqlite_lock_waits.h"

namespace vesk::sqlserver {

namespace {

// A nonzero result makes SQLite interrupt the running statement, which is how the timeout and
// Cancel reach a long query that waits for no lock.
int Progress(void* context) { return static_cast<Session*>(context)->PastDeadline() ? 1 : 0; }

// Sleeps until another session lets go of a lock (env/sqlite_lock_waits.h), not on a timer.
int Busy(void* context, int attempt) {
  auto* session = static_cast<Session*>(context);
  // Zero tells SQLite to stop waiting and report SQLITE_BUSY; the 1 below makes it try the lock
  // again. Fail relies on this handler giving up only past the deadline.
  if (session->PastDeadline()) return 0;
  env::Wait(attempt, session->HasDeadline() ? session->deadline()
                                            : std::chrono::steady_clock::time_point::max());
  return 1;
}

SqlValue ValueOf(sqlite3_value* v) {
  switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER:
      return static_cast<std::int64_t>(sqlite3_value_int64(v));
    case SQLITE_FLOAT:
      return sqlite3_value_double(v);
    case SQLITE_TEXT:
      // Built from the byte count, so text with a zero byte inside is kept whole; TextArgument
      // stops at the first zero byte.
      return std::string(reinterpret_cast<const char*>(sqlite3_value_text(v)),
                         static_cast<std::size_t>(sqlite3_value_bytes(v)));
    case SQLITE_BLOB: {
      const auto* data = static_cast<const std::uint8_t*>(sqlite3_value_blob(v));
      // SQLite hands out a null pointer for a blob of length zero, so that case becomes empty
      // Bytes and stays distinct from NULL, which the default branch returns.
      return data != nullptr ? Bytes(data, data + static_cast<std::size_t>(sqlite3_value_bytes(v)))
                             : Bytes{};
    }
    default:
      return {};
  }
}

void SetResult(sqlite3_context* ctx, const SqlValue& value) {
  if (IsNull(value)) {
    sqlite3_result_null(ctx);
  } else if (const auto* i = std::get_if<std::int64_t>(&value)) {
    sqlite3_result_int64(ctx, *i);
  } else if (const auto* d = std::get_if<double>(&value)) {
    sqlite3_result_double(ctx, *d);
  } else if (const auto* t = std::get_if<std::string>(&value)) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes during the call. The value is often a temporary
    // of the caller and is gone before SQLite reads the result.
    sqlite3_result_text64(ctx, t->data(), t->size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  } else {
    const Bytes& b = std::get<Bytes>(value);
    sqlite3_result_blob64(ctx, b.data(), b.size(), SQLITE_TRANSIENT);
  }
}

std::string TextArgument(sqlite3_value* v) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(v));
  return text != nullptr ? text : "";
}

// vesk_rowversion(alias): the next rowversion of the database attached as alias.
void RowversionFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
  // Runs in the middle of a statement, so it takes from a counter that LoadRowversion has already
  // read and reports an error when there is none, instead of loading it here.
  auto* session = static_cast<Session*>(sqlite3_user_data(ctx));
  const std::optional<std::uint64_t> next = session->TakeRowversion(TextArgument(argv[0]));
  if (!next) {
    sqlite3_result_error(ctx, "the rowversion counter is not loaded", -1);
    return;
  }
  const Bytes bytes = RowversionBytes(*next);
  sqlite3_result_blob(ctx, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
}

// vesk_convert(value, from declaration, to declaration, column): the value re-typed as
// INSERT ... SELECT between columns of different types does it.
void ConvertFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
  auto* session = static_cast<Session*>(sqlite3_user_data(ctx));
  // A declaration that cannot be read falls back to a default SqlType below, rather than failing
  // the statement.
  const std::optional<SqlType> from = SqlType::FromDeclaration(TextArgument(argv[1]));
  const std::optional<SqlType> to = SqlType::FromDeclaration(TextArgument(argv[2]));
  try {
    SetResult(ctx, ConvertStorage(ValueOf(argv[0]), from.value_or(SqlType{}),
                                  to.value_or(SqlType{}), TextArgument(argv[3])));
  } catch (const Error& e) {
    // An exception must not travel through SQLite's C frames. The error is parked in the session
    // and SQLite is told that the function failed; Fail then throws the parked error with its
    // number intact.
    session->SetPendingError(e);
    sqlite3_result_error(ctx, e.what(), -1);
  }
}

// A URI that attaches the file read-only; the connection's main file is opened with URIs
// allowed, and the paths of data files are absolute, so no plain path reads as a URI.
std::string ReadOnlyUri(const std::string& path) {
  // Bytes outside the plain set are percent-encoded, so a ? or # in a path cannot end it early:
  // "/d/a b?.db" becomes "file:/d/a%20b%3F.db?mode=ro".
  std::string uri = "file:";
  for (const unsigned char c : path) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
      uri += static_cast<char>(c);
    } else {
      uri += fmt::format("%{:02X}", c);
    }
  }
  return uri + "?mode=ro";
}

// Every connection that becomes main passes through here before its first read, because the
// callbacks registered here are what bound that read by the timeout. Databases attached later
// share the connection and so its handlers.
void Configure(sqlite3* db, Session* session) {
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_handler(db, Busy, session);
  sqlite3_progress_handler(db, 1000, Progress, session);
  sqlite3_create_function_v2(db, "vesk_rowversion", 1, SQLITE_UTF8, session, RowversionFunction,
                             nullptr, nullptr, nullptr);
  sqlite3_create_function_v2(db, "vesk_convert", 4, SQLITE_UTF8, session, ConvertFunction, nullptr,
                             nullptr, nullptr);
}

Error MissingFile(const CatalogEntry& entry) {
  return ConnectionError<msg::kDatabaseCannotOpenedDataFileMissing>(entry.name, entry.data_file,
                                                                    OsErrorText(ENOENT));
}

}  // namespace

int TableInfo::IndexOf(std::string_view column) const {
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (SameName(columns[i].name, column)) return static_cast<int>(i);
  }
  return -1;
}

Session::~Session() {
  try {
    // An exception leaving a destructor would end the process, so a failing close is swallowed
    // here. A caller that wants to see it calls Close first.
    Close();
  } catch (...) {
  }
}

void Session::Open(const ConnectTarget& target) {
  if (IsOpen()) {
    throw ado::ObjectOpen();
  }
  server_ = target.server;
  catalog_ = std::make_unique<Catalog>(target.instance_folder);
  try {
    if (!target.attach_file.empty()) {
      const std::string file = CanonicalPath(target.attach_file);
      // Without a database name the resolved path itself serves as the name, so attaching the same
      // file again finds the entry made the first time.
      const std::string name = target.database.empty() ? file : target.database;
      const auto refuse = [&](const std::string& why) {
        return ConnectionError<msg::kCannotAttachFileAsDatabase>(why, target.attach_file, name);
      };
      if (std::optional<CatalogEntry> existing = catalog_->Find(name)) {
        // The catalogue keeps the path it was given resolved: one that still reads the
        // same needs no second walk.
        if (existing->data_file != file && CanonicalPath(existing->data_file) != file) {
          throw refuse(
              msg::Text<msg::kDatabaseExistsWithOtherFile>(existing->name, existing->data_file));
        }
        OpenMain(*existing);
        return;
      }
      if (std::optional<CatalogEntry> other = catalog_->FindByFile(file)) {
        throw refuse(msg::Text<msg::kFileInUseByDatabase>(file, other->name));
      }
      if (!FileExists(file)) {
        throw refuse(msg::Text<msg::kUnableOpenPhysicalFile>(file, OsErrorText(ENOENT)));
      }
      // The file is opened and checked before it is catalogued, so one that fails its checks
      // leaves no entry behind. If the catalogue then refuses, the open is undone, and IsOpen is
      // false again.
      const CatalogEntry entry{name, file, DefaultLogFileFor(file), "ONLINE"};
      OpenMain(entry);
      try {
        catalog_->Add(entry);
      } catch (const Error& e) {
        CloseMain();
        // The catalogue's refusal is the cause, and keeps its number.
        throw refuse(e.Description()).SetNativeNumber(e.NativeNumber());
      }
      return;
    }
    if (!target.database.empty()) {
      std::optional<CatalogEntry> entry = catalog_->Find(target.database);
      if (!entry) {
        throw ConnectionError<msg::kCannotOpenDatabaseOfLogin>(target.database);
      }
      OpenMain(*entry);
      return;
    }
    OpenMain(catalog_->Master());
  } catch (...) {
    // OpenMain may have thrown at any point, and a session that is not open keeps no catalogue.
    // The next Open builds a fresh one from its own target.
    catalog_.reset();
    throw;
  }
}

void Session::WaitUntilNotInUse(const std::string& data_file) {
  // Asking opens and closes the file, which would drop the record locks of a connection
  // of this process that has it open: such a file has been asked about already.
  if (OpenFiles::Get().Users(data_file) > 0) return;
  // Gives the wait its own timeout when no statement is running; inside a statement it shares the
  // deadline already set. With a timeout of 0 the loop ends when the file is free or the wait is
  // cancelled.
  StatementScope scope(*this);
  while (env::InUse(data_file)) {
    if (PastDeadline()) {
      throw ServerError<msg::kQueryTimeoutFileInUse>(hresult::kTimeout, data_file);
    }
    sqlite3_sleep(20);
  }
}

// The new file is opened, checked and given its log before CloseMain lets go of the old one. A USE
// that fails on the way therefore leaves the session on its current database, with its attachments
// intact.
void Session::OpenMain(const CatalogEntry& entry) {
  if (!FileExists(entry.data_file)) throw MissingFile(entry);
  WaitUntilNotInUse(entry.data_file);
  // A file that nobody has permission to write is used read-only, whoever runs the server.
  SqliteDatabase db = SqliteDatabase::Open(
      entry.data_file,
      (env::ReadOnly(entry.data_file) ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) |
          SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_URI);
  Configure(db.get(), this);
  LogicalNames names;
  {
    // The first read may wait for a writer elsewhere; it is bounded like a statement.
    StatementScope scope(*this);
    names = CheckDataFile(db.get(), "main", entry.data_file);
  }
  EnsureLogFile(entry.log_file);
  CloseMain();
  db_ = std::move(db);
  // Follows the move, since the cache must prepare on the connection that db_ now owns.
  statements_->SetConnection(db_.get());
  current_ = {entry.name, "main", entry.data_file, entry.log_file, std::move(names)};
  OpenFiles::Get().AddUser(entry.data_file);
  ++epoch_;
}

// Leaves the session as if it had not been opened, apart from the catalogue and the settings. The
// order matters: locks and caches go while current_ still names the file for RemoveUser, and the
// statement cache is taken off the connection before that closes. On a session that is not open it
// does nothing.
void Session::CloseMain() {
  if (!db_) return;
  if (in_transaction_ && sqlite3_get_autocommit(db_.get()) == 0) {
    // Run directly and not through Exec, so a failure cannot throw and cut the rest of the cleanup
    // short.
    sqlite3_exec(db_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
  }
  in_transaction_ = false;
  write_begun_ = false;
  transaction_lost_ = false;
  ReleaseLocks();
  rowversions_.clear();
  attached_.clear();
  tables_view_ready_ = false;
  columns_view_ready_ = false;
  OpenFiles::Get().RemoveUser(current_.data_file);
  statements_->SetConnection(nullptr);
  table_columns_.clear();
  found_tables_.clear();
  db_.Close();
  current_ = {};
  ++epoch_;
}

void Session::Close() {
  CloseMain();
  catalog_.reset();
}

std::vector<ResultSet> Session::Execute(std::string_view text) {
  if (!IsOpen()) throw ado::ObjectClosed();
  // The whole batch is parsed before its first statement runs, so a parse error that throws leaves
  // nothing half done. An error while running ends the batch, and the results gathered so far are
  // dropped with it.
  const std::vector<Statement> statements = ParseBatch(text);
  std::vector<ResultSet> results;
  for (const Statement& statement : statements) RunStatement(*this, statement, results);
  return results;
}

// Sends no BEGIN to SQLite: that waits for the first LockForWrite, and until then reads run
// outside any SQLite transaction. The session's own flag is what marks the transaction as active.
void Session::BeginTransaction() {
  if (!IsOpen()) throw ado::ObjectClosed();
  if (in_transaction_) {
    throw ServerError<msg::kOnlyOneTransactionActive>(hresult::kTransactionExists);
  }
  StatementScope scope(*this);
  // SQLite attaches nothing inside a transaction, so every database a statement of the
  // transaction may name is attached now.
  AttachEverything();
  // Set after the attaching above, because Resolve refuses to attach anything once the flag is up.
  in_transaction_ = true;
  write_begun_ = false;
  transaction_lost_ = false;
  rowversions_.clear();
}

void Session::ReleaseLocks() { DatabaseLocks::Get().ReleaseAll(this); }

void Session::LockForWrite(const DatabaseRef& db) {
  // Temporary tables are the connection's own.
  if (db.alias != "temp" && !db.data_file.empty()) {
    DatabaseLocks::Request request;
    request.owner = this;
    request.priority = options_.deadlock_priority;
    request.give_up = [this] { return PastDeadline(); };
    try {
      DatabaseLocks::Get().Acquire(request, db.data_file);
    } catch (const Error& e) {
      if (e.NativeNumber() == 1205 && in_transaction_) {
        // The victim's work is undone, as the real server does, so the others go on.
        in_transaction_ = false;
        write_begun_ = false;
        transaction_lost_ = false;
        rowversions_.clear();
        found_tables_.clear();
        if (sqlite3_get_autocommit(db_.get()) == 0) {
          sqlite3_exec(db_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
        }
        ReleaseLocks();
      }
      throw;
    }
  }
  // Comes after the lock is held, so a wait for another session does not keep a SQLite transaction
  // open. The BEGIN is sent once: later writes find write_begun_ set, and a transaction that was
  // lost is not begun again.
  if (in_transaction_ && !write_begun_ && !transaction_lost_) {
    Exec("BEGIN");
    write_begun_ = true;
  }
}

// There are three ways through: nothing was written, so only the locks go; SQLite has already
// ended the transaction, so the caller is told that it was rolled back; or the counters and the
// changes are committed together.
void Session::CommitTransaction() {
  if (!IsOpen() || !in_transaction_) {
    throw ServerError<msg::kCommitHasNoBeginTransaction>(hresult::kNoTransaction);
  }
  if (!write_begun_ && !transaction_lost_) {
    // Nothing was written: there is nothing to commit.
    in_transaction_ = false;
    ReleaseLocks();
    return;
  }
  // Autocommit being on here means that SQLite has no open transaction although one was begun, so
  // its work is gone even if no failure has marked it yet.
  if (transaction_lost_ || sqlite3_get_autocommit(db_.get()) != 0) {
    in_transaction_ = false;
    write_begun_ = false;
    transaction_lost_ = false;
    rowversions_.clear();
    ReleaseLocks();
    throw CommandError<msg::kTransactionWasRolledBackAfterEarlier>();
  }
  StatementScope scope(*this);
  try {
    // The counters are written inside the transaction, so the rows and the last rowversion given
    // to them become lasting together or not at all.
    FlushRowversions();
    Exec("COMMIT");
  } catch (...) {
    // A COMMIT that fails, for instance as busy, can leave the transaction open in SQLite. It is
    // rolled back so that the session and the connection agree that it has ended.
    if (sqlite3_get_autocommit(db_.get()) == 0) {
      sqlite3_exec(db_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
    }
    found_tables_.clear();
    in_transaction_ = false;
    write_begun_ = false;
    rowversions_.clear();
    ReleaseLocks();
    throw;
  }
  in_transaction_ = false;
  write_begun_ = false;
  rowversions_.clear();
  ReleaseLocks();
}

void Session::RollbackTransaction() {
  if (!IsOpen() || !in_transaction_) {
    throw ServerError<msg::kRollbackHasNoBeginTransaction>(hresult::kNoTransaction);
  }
  // Cleared before the ROLLBACK runs: if that fails, Fail calls NoteAutocommit, which must not
  // mark a transaction that is being given up as lost.
  in_transaction_ = false;
  write_begun_ = false;
  transaction_lost_ = false;
  rowversions_.clear();
  found_tables_.clear();
  // With autocommit on there is nothing to undo, either because nothing was written or because
  // SQLite rolled back earlier, and a ROLLBACK would itself be an error.
  if (sqlite3_get_autocommit(db_.get()) == 0) {
    StatementScope scope(*this);
    try {
      Exec("ROLLBACK");
    } catch (...) {
      ReleaseLocks();
      throw;
    }
  }
  ReleaseLocks();
}

// SQLite can roll back a whole transaction by itself, as it may on a full disk. in_transaction_
// stays true on purpose: the client still believes in its transaction, so its COMMIT has to fail
// and its ROLLBACK has to succeed.
void Session::NoteAutocommit() {
  if (in_transaction_ && write_begun_ && db_ && sqlite3_get_autocommit(db_.get()) != 0) {
    transaction_lost_ = true;
    write_begun_ = false;
    rowversions_.clear();
    found_tables_.clear();
    // SQLite let go of the file; the lock stays with nothing to guard.
    ReleaseLocks();
  }
}

// The order decides which error the caller sees: one parked by a SQL function comes first, then a
// deadlock, then SQLite's own. The transaction state is brought up to date before any of them is
// thrown.
void Session::Fail(sqlite3* db, int rc) {
  NoteAutocommit();
  if (pending_error_) {
    const Error error = *pending_error_;
    pending_error_.reset();
    throw error;
  }
  // The low byte holds the primary code: SQLITE_BUSY_SNAPSHOT is 517, and 517 & 0xFF is 5,
  // SQLITE_BUSY. Past the deadline the same code means an ordinary timeout and goes on to
  // ThrowSqlite.
  if ((rc & 0xFF) == SQLITE_BUSY && !PastDeadline()) {
    // SQLite gives up at once, without waiting, when two connections would wait for each
    // other.
    throw CommandError<msg::kTransactionWasDeadlockedLockResourcesAnother>();
  }
  ThrowSqlite(db, rc);
}

bool Session::PastDeadline() const {
  return cancelled_.load(std::memory_order_relaxed) || (cancel_check_ && cancel_check_()) ||
         (deadline_active_ && std::chrono::steady_clock::now() >= deadline_);
}

// What runs may be in one of three places: the flag is seen by the callbacks, the interrupt stops
// SQLite itself, and WakeAll rouses a wait in DatabaseLocks. The flag is set first, so a woken
// wait finds it when it asks PastDeadline.
void Session::Cancel() {
  cancelled_.store(true);
  if (db_) sqlite3_interrupt(db_.get());
  DatabaseLocks::Get().WakeAll();
}

Session::StatementScope::StatementScope(Session& session)
    : session_(session), order_(session.date_settings_.order()) {
  // The outermost scope alone starts the clock and clears the last cancel and parked error. With a
  // timeout of 30 seconds, a scope opened 10 seconds into another has 20 left, not 30. The serial
  // moves here too, which is how Attach tells databases of this statement from older ones.
  if (session_.scope_depth_++ == 0) {
    ++session_.statement_serial_;
    session_.cancelled_.store(false);
    session_.pending_error_.reset();
    session_.deadline_active_ = session_.timeout_seconds_ > 0;
    if (session_.deadline_active_) {
      session_.deadline_ =
          std::chrono::steady_clock::now() + std::chrono::seconds(session_.timeout_seconds_);
    }
  }
}

Session::StatementScope::~StatementScope() {
  if (--session_.scope_depth_ == 0) session_.deadline_active_ = false;
}

Session::WriteScope::WriteScope(Session& session, const DatabaseRef& db) : session_(session) {
  session_.LockForWrite(db);
  // Read after LockForWrite, which may have sent BEGIN, and before SAVEPOINT, which turns
  // autocommit off by itself. Outside a transaction the savepoint starts one, and releasing it
  // commits.
  own_transaction_ = sqlite3_get_autocommit(session_.handle()) != 0;
  session_.Exec("SAVEPOINT vesk_statement");
}

void Session::WriteScope::Commit() {
  // When the statement stands alone, the RELEASE below is its commit, so the counters must be
  // written before it. Inside a longer transaction they wait for CommitTransaction.
  if (own_transaction_) session_.FlushRowversions();
  session_.Exec("RELEASE vesk_statement");
  if (own_transaction_) session_.rowversions_.clear();
  if (!session_.in_transaction_) session_.ReleaseLocks();
  // Set last, so if a step above throws, the destructor still undoes the statement.
  done_ = true;
}

Session::WriteScope::~WriteScope() {
  if (done_) return;
  sqlite3* db = session_.handle();
  if (db != nullptr && sqlite3_get_autocommit(db) == 0) {
    // ROLLBACK TO undoes the changes but leaves the savepoint on the stack, so it is released as
    // well. Outside a longer transaction that release also ends the transaction SQLite opened for
    // it.
    sqlite3_exec(db, "ROLLBACK TO vesk_statement", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "RELEASE vesk_statement", nullptr, nullptr, nullptr);
  }
  session_.found_tables_.clear();
  // Inside a longer transaction the counters stay loaded, so the next statement goes on from the
  // last value taken instead of repeating values; the undone statement leaves a gap.
  if (own_transaction_) session_.rowversions_.clear();
  session_.NoteAutocommit();
  if (!session_.in_transaction_) session_.ReleaseLocks();
}

Session::ReadScope::ReadScope(Session& session) : session_(session) {
  // A nested scope does nothing at either end, so the outermost one decides how long the reads
  // share one state.
  if (session_.read_scope_ != nullptr) return;
  session_.read_scope_ = this;
  outermost_ = true;
}

Session::ReadScope::~ReadScope() {
  if (!outermost_) return;
  session_.read_scope_ = nullptr;
  sqlite3* db = session_.handle();
  if (!began_ || db == nullptr || sqlite3_get_autocommit(db) != 0) return;
  // Nothing was written, so ending it either way is the same; only the lock must go. The
  // kept COMMIT: parsing it afresh after every read cost as much as a short read itself.
  try {
    session_.Exec("COMMIT");
  } catch (...) {
    if (sqlite3_get_autocommit(db) == 0) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  }
}

void Session::BeginScopedRead() {
  // Begins at most once per scope, and not inside a client transaction, where reads are to see
  // what others commit until the first write. A SQLite transaction that is already open serves the
  // same purpose.
  if (read_scope_ == nullptr || read_scope_->began_ || in_transaction_ || !db_ ||
      sqlite3_get_autocommit(db_.get()) == 0) {
    return;
  }
  Exec("BEGIN");
  read_scope_->began_ = true;
}

DatabaseRef Session::Resolve(std::string_view database) {
  if (!IsOpen()) throw ado::ObjectClosed();
  if (database.empty() || SameName(database, current_.name)) return current_;
  const std::string key = Lower(database);
  if (auto it = attached_.find(key); it != attached_.end()) {
    // A generation that has moved on means the attached file is no longer the one that was
    // checked, so it is detached and attached afresh. Inside a transaction SQLite cannot do that,
    // and the statement fails instead.
    if (it->second.generation == OpenFiles::Get().Generation(it->second.ref.data_file)) {
      it->second.last_use = statement_serial_;
      return it->second.ref;
    }
    if (in_transaction_) {
      throw CommandError<msg::kDatabaseWasRestoredDroppedWhileTransaction>(it->second.ref.name);
    }
    Detach(key);
  }
  std::optional<CatalogEntry> entry = catalog_->Find(database);
  if (!entry) {
    throw CommandError<msg::kDatabaseDoesNotExistMakeSure>(database);
  }
  if (in_transaction_) {
    throw CommandError<msg::kDatabaseCannotUsedInsideTransactionWas>(entry->name);
  }
  return Attach(*entry);
}

DatabaseRef Session::Attach(const CatalogEntry& entry) {
  // A new value of -1 changes nothing and returns the limit in force.
  const int limit = sqlite3_limit(db_.get(), SQLITE_LIMIT_ATTACHED, -1);
  while (static_cast<int>(attached_.size()) >= limit) {
    // Let go of the database used longest ago, unless the statement at hand uses it.
    auto oldest = attached_.end();
    for (auto it = attached_.begin(); it != attached_.end(); ++it) {
      // Databases of the current statement carry its serial and are passed over. At serial 7, with
      // last uses of 7, 3 and 5, the one last used at 3 is let go; if all stand at 7, the attach
      // is refused.
      if (it->second.last_use < statement_serial_ &&
          (oldest == attached_.end() || it->second.last_use < oldest->second.last_use)) {
        oldest = it;
      }
    }
    if (oldest == attached_.end() || in_transaction_) {
      throw CommandError<msg::kDatabaseCannotOpenedConnectionAlreadyUses>(entry.name, limit);
    }
    Detach(oldest->first);
  }
  if (!FileExists(entry.data_file)) throw MissingFile(entry);
  // Read before the ATTACH, so a file replaced while it is being attached shows as a mismatch at
  // the next Resolve.
  const std::uint64_t generation = OpenFiles::Get().Generation(entry.data_file);
  // The number only grows during the session, so an alias is not used twice and cache entries
  // keyed by an old one cannot match another database.
  const std::string alias = fmt::format("vesk_db{}", ++next_alias_);
  {
    SqliteStatement attach = Prepare("ATTACH DATABASE ?1 AS " + Quote(alias));
    attach.Bind(1, env::ReadOnly(entry.data_file) ? ReadOnlyUri(entry.data_file) : entry.data_file);
    attach.Run();
  }
  LogicalNames names;
  try {
    names = CheckDataFile(db_.get(), alias, entry.data_file);
    EnsureLogFile(entry.log_file);
  } catch (...) {
    // Run directly, so a failing DETACH cannot replace the error that is being passed on.
    sqlite3_exec(db_.get(), ("DETACH DATABASE " + Quote(alias)).c_str(), nullptr, nullptr, nullptr);
    throw;
  }
  Attachment attachment{{entry.name, alias, entry.data_file, entry.log_file, std::move(names)},
                        generation,
                        statement_serial_};
  attached_[Lower(entry.name)] = attachment;
  return attachment.ref;
}

void Session::Detach(const std::string& key) {
  auto it = attached_.find(key);
  if (it == attached_.end()) return;
  // Copied before the erase. Attach passes the map's own key as the argument, so neither key nor
  // the iterator may be used after it.
  const std::string alias = it->second.ref.alias;
  attached_.erase(it);
  rowversions_.erase(alias);
  // What was kept may name the alias; nothing should keep the file's schema alive.
  statements_->Clear();
  Exec("DETACH DATABASE " + Quote(alias));
}

void Session::AttachEverything() {
  const int limit = sqlite3_limit(db_.get(), SQLITE_LIMIT_ATTACHED, -1);
  for (const CatalogEntry& entry : catalog_->List()) {
    // Stopping at the limit keeps Attach from having to push out a database that this same loop
    // has just attached.
    if (static_cast<int>(attached_.size()) >= limit) break;
    if (SameName(entry.name, current_.name)) continue;
    try {
      Resolve(entry.name);
    } catch (const Error&) {
      // A database whose files are gone is reported when a statement names it.
    }
  }
  if (!IsMasterName(current_.name) && static_cast<int>(attached_.size()) < limit) {
    try {
      Resolve("master");
    } catch (const Error&) {
    }
  }
}

void Session::Forget(std::string_view database) {
  const std::string key = Lower(database);
  // The current database is not among the attached ones, so for it this does nothing.
  if (attached_.count(key) != 0) Detach(key);
}

void Session::SwitchTo(std::string_view database) {
  if (in_transaction_) {
    throw CommandError<msg::kUseCannotChangeDatabaseInsideTransaction>();
  }
  std::optional<CatalogEntry> entry = catalog_->Find(database);
  if (!entry) {
    throw CommandError<msg::kDatabaseDoesNotExistMakeSure>(database);
  }
  // Naming the current database again keeps the connection, and with it the temporary tables and
  // attachments that a switch would lose.
  if (SameName(entry->name, current_.name)) return;
  OpenMain(*entry);
}

void Session::LoadRowversion(const std::string& alias) {
  if (rowversions_.count(alias) != 0) return;
  // Writing the row first takes the database's write lock, so no other connection can
  // hand out the same values before this transaction ends.
  Exec("UPDATE " + Quote(alias) + ".vesk_sys_database SET value = value WHERE key = 'dbts'");
  SqliteStatement read =
      Prepare("SELECT value FROM " + Quote(alias) + ".vesk_sys_database WHERE key = 'dbts'");
  // A missing row counts as 0, so the first value handed out is then 1.
  const std::uint64_t value = read.Step() ? static_cast<std::uint64_t>(read.ColumnInt(0)) : 0;
  rowversions_[alias] = {value, false};
}

std::uint64_t Session::NextRowversion(const std::string& alias) {
  LoadRowversion(alias);
  return *TakeRowversion(alias);
}

std::optional<std::uint64_t> Session::TakeRowversion(const std::string& alias) {
  auto it = rowversions_.find(alias);
  if (it == rowversions_.end()) return std::nullopt;
  it->second.dirty = true;
  // The counter holds the last value handed out: a stored 41 gives 42, and FlushRowversions writes
  // 42 back.
  return ++it->second.value;
}

void Session::FlushRowversions() {
  for (auto& [alias, counter] : rowversions_) {
    if (!counter.dirty) continue;
    SqliteStatement write =
        Prepare("UPDATE " + Quote(alias) + ".vesk_sys_database SET value = ?1 WHERE key = 'dbts'");
    write.Bind(1, static_cast<std::int64_t>(counter.value));
    write.Run();
    counter.dirty = false;
  }
}

std::vector<std::pair<std::string, bool>> Session::ListObjects(const DatabaseRef& db) {
  SqliteStatement q = Prepare("SELECT name, type FROM " + Quote(db.alias) +
                              ".sqlite_schema WHERE type IN ('table', 'view') ORDER BY rowid");
  std::vector<std::pair<std::string, bool>> objects;
  while (q.Step()) {
    std::string name = q.ColumnText(0);
    if (IsSystemName(name) || Lower(name).rfind("sqlite_", 0) == 0) continue;
    objects.emplace_back(std::move(name), q.ColumnText(1) == "view");
  }
  return objects;
}

std::int64_t Session::SchemaVersion(const std::string& alias) {
  SqliteStatement q = Prepare("PRAGMA " + Quote(alias) + ".schema_version");
  return q.Step() ? q.ColumnInt(0) : 0;
}

std::optional<TableInfo> Session::FindTable(const DatabaseRef& db, std::string_view name) {
  if (IsSystemName(name) || Lower(name).rfind("sqlite_", 0) == 0) return std::nullopt;
  // Comes before the cookie is read, so the cookie, the lookup and the caller's query can all see
  // one state of the file.
  BeginScopedRead();
  // The file's schema cookie changes with every change of its tables, by any connection,
  // and returns to an earlier value only when this one rolls a change back (which drops
  // what was kept): while it stays, a table found before is found the same. Reading it is
  // a fraction of the cost of searching the schema.
  const std::int64_t version = SchemaVersion(db.alias);
  std::string found_key = db.alias;
  // The zero byte keeps the parts of the key apart, so that alias and name cannot run together
  // into the key of another pair.
  found_key.append(1, '\0').append(Lower(name));
  if (const auto it = found_tables_.find(found_key);
      it != found_tables_.end() && it->second.first == version) {
    TableInfo info = it->second.second;
    // The kept copy may hold an older reference, so the caller's own is put in its place.
    info.database = db;
    return info;
  }
  SqliteStatement q = Prepare("SELECT name, type, sql FROM " + Quote(db.alias) +
                              ".sqlite_schema WHERE type IN ('table', 'view') AND name = ?1 "
                              "COLLATE NOCASE");
  q.Bind(1, std::string(name));
  if (!q.Step()) return std::nullopt;
  TableInfo info;
  info.database = db;
  info.name = q.ColumnText(0);
  info.display = info.name;
  info.is_view = q.ColumnText(1) == "view";
  if (info.is_view) {
    // A view's columns take their types from tables that may change under the same text.
    info.columns = DescribeColumns(db.alias, info.name);
    // Returns before the table is kept, so a view is looked up afresh each time.
    return info;
  }
  // A table's CREATE text (which SQLite rewrites on every ALTER) fixes its columns, so
  // they are read once per text: reading them prepares a statement every time.
  std::string key = db.alias;
  key.append(1, '\0').append(info.name).append(1, '\0').append(q.ColumnText(2));
  if (const auto it = table_columns_.find(key); it != table_columns_.end()) {
    info.columns = it->second;
  } else {
    info.columns = DescribeColumns(db.alias, info.name);
    if (table_columns_.size() >= kKeptTables) table_columns_.clear();
    table_columns_.emplace(std::move(key), info.columns);
  }
  if (found_tables_.size() >= kKeptTables) found_tables_.clear();
  // Replaces an entry found under an older cookie: one kept at 12 no longer matches once the file
  // stands at 13, and is overwritten here.
  found_tables_.insert_or_assign(std::move(found_key), std::make_pair(version, info));
  return info;
}

TableInfo Session::Source(const ObjectName& name, const std::string* table_name_filter) {
  const auto invalid = [&]() { return CommandError<msg::kInvalidObjectName>(name.Display()); };
  if (SameName(name.schema, "INFORMATION_SCHEMA")) {
    const DatabaseRef db = Resolve(name.database);
    if (!SameName(name.name, "TABLES") && !SameName(name.name, "COLUMNS")) throw invalid();
    TableInfo info = InformationSchema(db, Lower(name.name), table_name_filter);
    info.display = name.Display();
    return info;
  }
  if (SameName(name.schema, "sys")) {
    // The server-wide views read the same from any database's sys schema.
    Resolve(name.database);
    // Resolve above is called for its errors alone, so a wrong database name is reported before a
    // wrong view name.
    if (!SameName(name.name, "databases")) throw invalid();
    TableInfo info = SysDatabases();
    info.display = name.Display();
    return info;
  }
  if (!name.schema.empty() && !SameName(name.schema, "dbo")) throw invalid();
  const DatabaseRef db = Resolve(name.database);
  std::optional<TableInfo> info = FindTable(db, name.name);
  if (!info) throw invalid();
  info->display = name.Display();
  return std::move(*info);
}

std::vector<ColumnInfo> Session::DescribeColumns(const std::string& alias,
                                                 const std::string& name) {
  SqliteStatement q = Prepare(
      "SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?1, ?2) ORDER BY cid");
  q.Bind(1, name);
  q.Bind(2, alias);
  std::vector<ColumnInfo> columns;
  while (q.Step()) {
    ColumnInfo column;
    column.name = q.ColumnText(0);
    column.type = SqlType::FromDeclaration(q.ColumnText(1)).value_or(SqlType{});
    column.nullable = q.ColumnInt(2) == 0;
    column.default_sql = q.ColumnText(3);
    // pk is the column's position in the primary key, counted from 1, so a key of two columns
    // gives 1 and 2, and 0 means outside it.
    column.primary_key = q.ColumnInt(4) != 0;
    columns.push_back(std::move(column));
  }
  return columns;
}

}  // namespace vesk::sqlserver
