#pragma once

// One connection to the stand-in server: a SQLite connection whose main database is the
// connection's current database, with the instance's other databases attached when a
// three-part name needs them. The session owns the command timeout, the transaction,
// the rowversion counters and the metadata lookups that the statement runners share.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "dataaccess/sqlserver/execute/session_options.h"
#include "dataaccess/sqlserver/parse/ast.h"
#include "dataaccess/sqlserver/storage/catalog.h"
#include "dataaccess/sqlserver/storage/database_file.h"
#include "dataaccess/sqlserver/storage/sqlite_handle.h"
#include "dataaccess/sqlserver/values/languages.h"
#include "dataaccess/sqlserver/values/types.h"
#include "dataaccess/sqlserver/values/value.h"
#include "platform/error.h"

namespace vesk::sqlserver {

struct ConnectTarget {
  std::string instance_folder;
  std::string server;       // as the caller wrote it, for messages
  std::string database;     // empty: master, or the attached file's name
  std::string attach_file;  // AttachDBFilename
};

struct DatabaseRef {
  std::string name;   // as catalogued
  std::string alias;  // the SQLite schema: "main", "temp" or one of ours
  std::string data_file;
  std::string log_file;
  // As the data file gave them when the session opened or attached it (CheckDataFile).
  LogicalNames names;
};

struct ColumnInfo {
  std::string name;
  SqlType type;
  bool nullable = true;
  bool primary_key = false;
  std::string default_sql;  // SQLite's text of the DEFAULT, empty when none
};

struct TableInfo {
  DatabaseRef database;
  std::string name;     // as stored
  std::string display;  // as messages name it
  bool is_view = false;
  std::vector<ColumnInfo> columns;

  // Case-insensitive; -1 when absent.
  int IndexOf(std::string_view column) const;
};

struct ResultColumn {
  std::string name;
  SqlType type;
};

struct ResultSet {
  std::vector<ResultColumn> columns;
  std::vector<std::vector<SqlValue>> rows;
};

class Session : public FailureSink {
 public:
  Session() = default;
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  void Open(const ConnectTarget& target);
  bool IsOpen() const { return static_cast<bool>(db_); }
  void Close();
  // Changes whenever the SQLite connection is closed or replaced; recordsets compare it.
  std::uint64_t epoch() const { return epoch_; }

  // Ends the statement that runs now, or its wait for a lock, as its timeout would; safe
  // to call from another thread (a server's client cancelling its request).
  void Cancel();

  // Asked whenever the deadline is (every few SQLite steps, every turn of a lock wait):
  // true when the caller gave up on what runs now, which then ends as a cancelled
  // statement does. Runs on the statement's own thread and must be cheap. Empty: none.
  void SetCancelCheck(std::function<bool()> check) { cancel_check_ = std::move(check); }

  // 0 waits without limit.
  void SetCommandTimeout(long seconds) { timeout_seconds_ = seconds; }
  long command_timeout() const { return timeout_seconds_; }

  // The language, date order and first day of the week: the login's language at connect,
  // then SET LANGUAGE, DATEFORMAT and DATEFIRST.
  DateSettings& date_settings() { return date_settings_; }
  const DateSettings& date_settings() const { return date_settings_; }

  // Parses and runs a batch; every SELECT adds its result set.
  std::vector<ResultSet> Execute(std::string_view text);

  // Rows changed by the INSERT, UPDATE or DELETE that ran last; -1 after other statements.
  // A TDS client sees it as the statement's row count.
  std::int64_t rows_changed() const { return rows_changed_; }
  void ResetRowsChanged() { rows_changed_ = -1; }
  void CountRowsChanged() {
    rows_changed_ = (rows_changed_ < 0 ? 0 : rows_changed_) + sqlite3_changes64(db_.get());
  }

  // A transaction of the stand-in reads what is committed until it first writes; from
  // then on it holds the written database's lock (see database_locks.h) to its end.
  void BeginTransaction();
  void CommitTransaction();
  void RollbackTransaction();
  bool InTransaction() const { return in_transaction_; }

  // Waits for the lock of the database a statement is about to change, and inside a
  // transaction begins its write part. A deadlock victim's transaction is rolled back.
  void LockForWrite(const DatabaseRef& db);
  // What the session's SET statements chose.
  SessionOptions& options() { return options_; }

  // --- used by the statement runners and the recordsets ---

  sqlite3* handle() const { return db_.get(); }
  Catalog& catalog() { return *catalog_; }
  const DatabaseRef& current() const { return current_; }
  const std::string& server() const { return server_; }

  // The database a name refers to ("" is the current one), attached on first use.
  DatabaseRef Resolve(std::string_view database);
  // A table or view, or the INFORMATION_SCHEMA view of a database filled for this query.
  // Throws the server's "Invalid object name" when there is none.
  TableInfo Source(const ObjectName& name, const std::string* table_name_filter = nullptr);
  // A user table or view of a database, or nullopt.
  std::optional<TableInfo> FindTable(const DatabaseRef& db, std::string_view name);
  // The columns of a table or view as SQLite declares them.
  std::vector<ColumnInfo> DescribeColumns(const std::string& alias, const std::string& name);
  // The user tables and views of a database, in creation order: name and is-view.
  std::vector<std::pair<std::string, bool>> ListObjects(const DatabaseRef& db);

  // Detaches a database from this session (RESTORE and DROP DATABASE do it first).
  void Forget(std::string_view database);
  void SwitchTo(std::string_view database);  // USE

  // A rowversion for an insert or update in `db`; the counter is read once per
  // transaction under the database's write lock and written back when it commits.
  std::uint64_t NextRowversion(const std::string& alias);
  void LoadRowversion(const std::string& alias);

  // A statement on this session's connection; its failures come back through Fail.
  // Statements of the same text come back prepared, from the session's cache.
  SqliteStatement Prepare(std::string_view sql) {
    return SqliteStatement(db_.get(), sql, this, statements_);
  }
  void Exec(std::string_view sql) { Prepare(sql).Run(); }
  [[noreturn]] void Fail(sqlite3* db, int rc) override;

  // For the SQL functions: the next rowversion of a database whose counter is loaded, and
  // an error to throw instead of SQLite's text of it.
  std::optional<std::uint64_t> TakeRowversion(const std::string& alias);
  void SetPendingError(const Error& error) { pending_error_ = error; }

  // Bounds every statement run inside it by the command timeout.
  class StatementScope {
   public:
    explicit StatementScope(Session& session);
    ~StatementScope();
    StatementScope(const StatementScope&) = delete;
    StatementScope& operator=(const StatementScope&) = delete;

   private:
    Session& session_;
    // Text meeting a date column inside the statement reads in the session's order.
    DateOrderScope order_;
  };

  // Makes one statement all-or-nothing: a savepoint inside a transaction, or a
  // transaction of its own outside one.
  // The database's lock is taken first (LockForWrite).
  class WriteScope {
   public:
    WriteScope(Session& session, const DatabaseRef& db);
    ~WriteScope();
    WriteScope(const WriteScope&) = delete;
    WriteScope& operator=(const WriteScope&) = delete;
    void Commit();

   private:
    Session& session_;
    bool own_transaction_ = false;
    bool done_ = false;
  };

  // Keeps the reads of one statement (its table's lookup and the query) in one read
  // transaction when none is open: the file's shared lock is taken and dropped once
  // instead of once per read, and both reads see the same state of the file. The
  // transaction begins at the first lookup, after any ATTACH the statement needs (which a
  // transaction forbids), and ends with the scope.
  class ReadScope {
   public:
    explicit ReadScope(Session& session);
    ~ReadScope();
    ReadScope(const ReadScope&) = delete;
    ReadScope& operator=(const ReadScope&) = delete;

   private:
    friend class Session;
    Session& session_;
    bool outermost_ = false;
    bool began_ = false;
  };

  // Deadline checks, for the SQLite callbacks.
  bool PastDeadline() const;
  // Waits, within the command timeout, while another process holds a lock on the file.
  void WaitUntilNotInUse(const std::string& data_file);
  bool HasDeadline() const { return deadline_active_; }
  std::chrono::steady_clock::time_point deadline() const { return deadline_; }

  // Marks the transaction as ended when SQLite rolled it back by itself.
  void NoteAutocommit();

 private:
  struct Attachment {
    DatabaseRef ref;
    std::uint64_t generation = 0;
    std::uint64_t last_use = 0;
  };
  struct Counter {
    std::uint64_t value = 0;
    bool dirty = false;
  };

  // Enough for what a client repeats: its statements and the lookups of the tables
  // they name.
  static constexpr std::size_t kKeptStatements = 64;
  static constexpr std::size_t kKeptTables = 256;

  void OpenMain(const CatalogEntry& entry);
  void CloseMain();
  DatabaseRef Attach(const CatalogEntry& entry);
  void Detach(const std::string& key);
  void FlushRowversions();
  void ReleaseLocks();
  void AttachEverything();
  TableInfo InformationSchema(const DatabaseRef& db, std::string_view view,
                              const std::string* table_name_filter);
  TableInfo SysDatabases();
  void BeginScopedRead();
  std::int64_t SchemaVersion(const std::string& alias);

  std::string server_;
  std::unique_ptr<Catalog> catalog_;
  SqliteDatabase db_;
  std::shared_ptr<StatementCache> statements_ = std::make_shared<StatementCache>(kKeptStatements);
  // The columns of tables looked up, by schema alias, name and CREATE text.
  std::unordered_map<std::string, std::vector<ColumnInfo>> table_columns_;
  // The tables found, by schema alias and lower-case name, with the schema cookie they
  // were found under; dropped whenever this connection rolls anything back.
  std::unordered_map<std::string, std::pair<std::int64_t, TableInfo>> found_tables_;
  DatabaseRef current_;
  std::map<std::string, Attachment> attached_;  // by lower-case database name
  std::uint64_t next_alias_ = 0;
  std::uint64_t statement_serial_ = 0;
  ReadScope* read_scope_ = nullptr;
  std::uint64_t epoch_ = 0;

  long timeout_seconds_ = 30;
  int scope_depth_ = 0;
  bool deadline_active_ = false;
  std::atomic<bool> cancelled_{false};
  std::function<bool()> cancel_check_;
  std::chrono::steady_clock::time_point deadline_{};

  bool in_transaction_ = false;
  bool write_begun_ = false;  // the transaction's SQLite transaction is open
  SessionOptions options_;
  bool transaction_lost_ = false;  // SQLite rolled it back after a failure
  std::map<std::string, Counter> rowversions_;
  std::optional<Error> pending_error_;
  bool tables_view_ready_ = false;   // temp.vesk_sys_tables is made
  bool columns_view_ready_ = false;  // temp.vesk_sys_columns is made
  std::int64_t rows_changed_ = -1;
  DateSettings date_settings_;
};

}  // namespace vesk::sqlserver
