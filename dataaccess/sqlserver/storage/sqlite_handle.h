#pragma once

// Thin owners of SQLite handles. Every SQL text handed to Prepare is built by this
// library; names in it are quoted with Quote() and values are bound, never pasted.

#include <sqlite3.h>

#include <memory>
#include <string>
#include <string_view>

#include "dataaccess/sqlserver/storage/statement_cache.h"
#include "dataaccess/sqlserver/values/value.h"

namespace vesk::sqlserver {

// "name" with every '"' doubled: the one way names enter SQLite text.
std::string Quote(std::string_view name);

// Turns a SQLite failure into the server's kind of error. Interrupts and lock waits are
// timeouts; constraint failures become the server's key and NULL messages.
[[noreturn]] void ThrowSqlite(sqlite3* db, int rc, std::string_view doing = {});

// Receives the failures of statements that belong to a connection, which knows more
// about them (its deadline, errors raised inside its SQL functions) than SQLite does.
class FailureSink {
 public:
  virtual ~FailureSink() = default;
  [[noreturn]] virtual void Fail(sqlite3* db, int rc) = 0;
};

class SqliteStatement {
 public:
  SqliteStatement() = default;
  SqliteStatement(sqlite3* db, std::string_view sql, FailureSink* sink = nullptr);
  // The statement `cache` keeps for this text when it has one, else a new one; either
  // goes back to the cache when done with, or is finalized when the cache is gone.
  SqliteStatement(sqlite3* db, std::string_view sql, FailureSink* sink,
                  const std::shared_ptr<StatementCache>& cache);
  ~SqliteStatement();
  SqliteStatement(SqliteStatement&& other) noexcept;
  SqliteStatement& operator=(SqliteStatement&& other) noexcept;
  SqliteStatement(const SqliteStatement&) = delete;
  SqliteStatement& operator=(const SqliteStatement&) = delete;

  bool valid() const { return stmt_ != nullptr; }
  sqlite3_stmt* get() const { return stmt_; }

  // 1-based, as SQLite counts. Text and blobs are copied by SQLite only when `transient`.
  void Bind(int index, const SqlValue& value, bool transient = true);
  // Text that SQLite reads where it is: it must stay unchanged until the next reset.
  void BindText(int index, std::string_view text);
  // True when a row is ready; false when done. Throws on failure (after a reset).
  bool Step();
  // Steps to the end, for statements without rows.
  void Run();
  void Reset();

  int ColumnCount() const;
  std::string ColumnName(int index) const;
  std::string ColumnDeclaredType(int index) const;  // "" for an expression
  SqlValue Column(int index) const;
  std::int64_t ColumnInt(int index) const;
  std::string ColumnText(int index) const;

 private:
  void Release();

  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
  FailureSink* sink_ = nullptr;
  std::weak_ptr<StatementCache> home_;
};

class SqliteDatabase {
 public:
  SqliteDatabase() = default;
  ~SqliteDatabase();
  SqliteDatabase(SqliteDatabase&& other) noexcept;
  SqliteDatabase& operator=(SqliteDatabase&& other) noexcept;
  SqliteDatabase(const SqliteDatabase&) = delete;
  SqliteDatabase& operator=(const SqliteDatabase&) = delete;

  // Throws the raw SQLite text as a server error when the file cannot be opened.
  static SqliteDatabase Open(const std::string& path, int flags);

  sqlite3* get() const { return db_; }
  explicit operator bool() const { return db_ != nullptr; }
  void Close();

  void Exec(const std::string& sql);
  SqliteStatement Prepare(std::string_view sql) { return SqliteStatement(db_, sql); }

 private:
  sqlite3* db_ = nullptr;
};

}  // namespace vesk::sqlserver
