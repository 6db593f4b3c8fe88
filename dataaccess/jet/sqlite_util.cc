/*
 * Turns SQLite's return codes into SqliteError exceptions and ties statement handles and
 * savepoints to C++ scopes. A Stmt is prepared, has its parameters bound and is then stepped; its
 * columns are readable only while Step has returned true. Savepoint sends its opening and
 * releasing SQL through Exec.
 */
#include "dataaccess/jet/sqlite_util.h"

#include <utility>

#include "dataaccess/jet/errors.h"

namespace vesk::jet {

Stmt::Stmt(sqlite3* db, const std::string& sql) {
  const int rc =
      sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()) + 1, &stmt_, nullptr);
  if (rc != SQLITE_OK) {
    // A throwing constructor never reaches the destructor. Finalizing null does nothing.
    sqlite3_finalize(stmt_);
    stmt_ = nullptr;
    throw SqliteError(db, rc);
  }
}

Stmt::~Stmt() { Finalize(); }

Stmt::Stmt(Stmt&& other) noexcept : stmt_(std::exchange(other.stmt_, nullptr)) {}

Stmt& Stmt::operator=(Stmt&& other) noexcept {
  if (this != &other) {
    Finalize();
    stmt_ = std::exchange(other.stmt_, nullptr);
  }
  return *this;
}

void Stmt::Finalize() {
  if (stmt_ != nullptr) sqlite3_finalize(stmt_);
  stmt_ = nullptr;
}

bool Stmt::Step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  throw SqliteError(sqlite3_db_handle(stmt_), rc);
}

void Stmt::BindText(int index, const std::string& text) {
  // SQLITE_TRANSIENT makes SQLite copy the text, so the caller's string may go before Step.
  CheckSqlite(sqlite3_db_handle(stmt_),
              sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()),
                                SQLITE_TRANSIENT));
}

std::string Stmt::ColumnText(int col) const {
  // The text call comes first because it may convert the value, which changes the byte count.
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
  return p == nullptr ? std::string() : std::string(p, sqlite3_column_bytes(stmt_, col));
}

void Exec(sqlite3* db, const std::string& sql) {
  char* message = nullptr;
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
  sqlite3_free(message);
  if (rc != SQLITE_OK) throw SqliteError(db, rc);
}

Savepoint::Savepoint(sqlite3* db, std::string name) : db_(db), name_(std::move(name)) {
  Exec(db_, "SAVEPOINT " + name_);
}

void Savepoint::Release() {
  Exec(db_, "RELEASE " + name_);
  // Reached only if RELEASE succeeded; otherwise the destructor still rolls back.
  open_ = false;
}

Savepoint::~Savepoint() {
  if (!open_) return;
  // The failure that ended the block is the one worth showing, not the rollback's.
  sqlite3_exec(db_, ("ROLLBACK TO " + name_ + "; RELEASE " + name_).c_str(), nullptr, nullptr,
               nullptr);
}

}  // namespace vesk::jet
