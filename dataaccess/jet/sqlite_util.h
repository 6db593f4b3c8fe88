#pragma once

// Small owners of SQLite handles.

#include <sqlite3.h>

#include <string>

namespace vesk::jet {

// A prepared statement, finalized with its owner.
class Stmt {
 public:
  Stmt() = default;
  Stmt(sqlite3* db, const std::string& sql);
  ~Stmt();
  Stmt(Stmt&& other) noexcept;
  Stmt& operator=(Stmt&& other) noexcept;
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;

  sqlite3_stmt* get() const { return stmt_; }
  // True on a row, false when done; a failure throws.
  bool Step();
  void BindText(int index, const std::string& text);
  std::string ColumnText(int col) const;
  void Finalize();

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

// Runs SQL that returns no rows.
void Exec(sqlite3* db, const std::string& sql);

// A savepoint that is rolled back and released unless Release() was reached, so that every
// way out of a block leaves the files as they were before it.
class Savepoint {
 public:
  Savepoint(sqlite3* db, std::string name);
  ~Savepoint();
  Savepoint(const Savepoint&) = delete;
  Savepoint& operator=(const Savepoint&) = delete;

  void Release();

 private:
  sqlite3* db_;
  std::string name_;
  bool open_ = true;
};

}  // namespace vesk::jet
