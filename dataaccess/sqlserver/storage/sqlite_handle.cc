/*
 * Wraps SQLite connections and prepared statements in owning, movable objects and turns SQLite's
 * result codes into the server's errors. A statement is prepared, bound, stepped and read column
 * by column; a failure on that path ends in ThrowSqlite, and those of preparing and stepping are
 * first told to the statement's sink, if it has one. A statement tied to a cache returns there
 * when released, as long as the cache still lives, and is finalized otherwise.
 */
#include "dataaccess/sqlserver/storage/sqlite_handle.h"

#include <fmt/format.h>

#include <utility>

#include "dataaccess/sqlserver/errors.h"
#include "env/sqlite_vfs.h"

namespace vesk::sqlserver {

// Makes a SQL identifier, doubling inner quotes: a"b becomes "a""b".
std::string Quote(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

namespace {

// "UNIQUE constraint failed: t.a, t.b" -> table "t", columns "a, b".
void SplitConstraintMessage(std::string_view message, std::string& table, std::string& columns) {
  // A message without ": " leaves both outputs as they were, and items without a dot are skipped.
  const std::size_t colon = message.find(": ");
  if (colon == std::string_view::npos) return;
  std::string_view rest = message.substr(colon + 2);
  bool first = true;
  while (!rest.empty()) {
    const std::size_t comma = rest.find(", ");
    std::string_view item = rest.substr(0, comma);
    const std::size_t dot = item.find('.');
    if (dot != std::string_view::npos) {
      // The table comes from the first item only; the later ones add just their column.
      if (first) table = std::string(item.substr(0, dot));
      if (!first) columns += ", ";
      columns += item.substr(dot + 1);
      first = false;
    }
    if (comma == std::string_view::npos) break;
    rest = rest.substr(comma + 2);
  }
}

}  // namespace

void ThrowSqlite(sqlite3* db, int rc, std::string_view doing) {
  // Copied at once, since the text belongs to the connection and a later call on it may overwrite
  // it.
  const std::string message = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  const int extended = db != nullptr ? sqlite3_extended_errcode(db) : rc;
  // Open turns on extended codes, whose low byte is the primary one: SQLITE_CONSTRAINT_UNIQUE is
  // 2067, and 2067 & 0xFF is 19, SQLITE_CONSTRAINT.
  switch (rc & 0xFF) {
    case SQLITE_INTERRUPT:
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      throw TimeoutError();
    case SQLITE_CONSTRAINT: {
      std::string table, columns;
      SplitConstraintMessage(message, table, columns);
      if (extended == SQLITE_CONSTRAINT_NOTNULL) {
        throw IntegrityError<msg::kNullIntoNotNullColumn>(columns, table);
      }
      if (extended == SQLITE_CONSTRAINT_PRIMARYKEY) {
        throw IntegrityError<msg::kPrimaryKeyViolation>(table, table);
      }
      if (extended == SQLITE_CONSTRAINT_UNIQUE) {
        throw IntegrityError<msg::kUniqueKeyViolation>(table, table, columns);
      }
      // Other constraints, such as CHECK and foreign keys, keep SQLite's own text.
      throw IntegrityError<msg::kEngineMessage>(message);
    }
    case SQLITE_FULL:
      throw CommandError<msg::kCouldNotAllocateSpaceDatabaseBecause>();
    case SQLITE_READONLY:
      throw CommandError<msg::kFailedUpdateDatabaseBecauseDatabaseRead>();
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
      throw CommandError<msg::kDatabaseFileDamagedCannotRead>(message);
    default:
      if (doing.empty()) throw CommandError<msg::kEngineMessage>(message);
      throw CommandError<msg::kFailedDoing>(doing, message);
  }
}

SqliteStatement::SqliteStatement(sqlite3* db, std::string_view sql, FailureSink* sink)
    : db_(db), sink_(sink) {
  // The length is passed, so the text needs no closing zero. The null tail pointer means that
  // anything after the first statement is ignored.
  const int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(stmt_);
    stmt_ = nullptr;
    if (sink_ != nullptr) sink_->Fail(db, rc);
    ThrowSqlite(db, rc);
  }
}

SqliteStatement::SqliteStatement(sqlite3* db, std::string_view sql, FailureSink* sink,
                                 const std::shared_ptr<StatementCache>& cache)
    : db_(db), sink_(sink) {
  // On a miss the statement is prepared afresh, and its release then hands it to the cache.
  if (cache != nullptr) stmt_ = cache->Take(sql);
  if (stmt_ == nullptr) *this = SqliteStatement(db, sql, sink);
  home_ = cache;  // after the assignment, which takes the new statement's empty home
}

SqliteStatement::~SqliteStatement() { Release(); }

void SqliteStatement::Release() {
  if (stmt_ == nullptr) return;
  // The cache may be gone before the statement, hence the lock. Emptying stmt_ makes a second
  // Release harmless.
  if (const std::shared_ptr<StatementCache> cache = home_.lock()) {
    cache->Give(std::exchange(stmt_, nullptr));
  } else {
    sqlite3_finalize(std::exchange(stmt_, nullptr));
  }
}

SqliteStatement::SqliteStatement(SqliteStatement&& other) noexcept
    : db_(other.db_),
      stmt_(std::exchange(other.stmt_, nullptr)),
      sink_(other.sink_),
      home_(std::move(other.home_)) {}

SqliteStatement& SqliteStatement::operator=(SqliteStatement&& other) noexcept {
  // Without this check, a move onto itself would release the statement it is about to take.
  if (this != &other) {
    Release();
    db_ = other.db_;
    stmt_ = std::exchange(other.stmt_, nullptr);
    sink_ = other.sink_;
    home_ = std::move(other.home_);
  }
  return *this;
}

void SqliteStatement::Bind(int index, const SqlValue& value, bool transient) {
  // With SQLITE_STATIC, SQLite keeps only the pointer, so text and blobs have to stay unchanged
  // until the parameter is bound again or the statement is finished with. Parameter indexes start
  // at 1.
  const auto lifetime = transient ? SQLITE_TRANSIENT : SQLITE_STATIC;
  int rc = SQLITE_OK;
  if (IsNull(value)) {
    rc = sqlite3_bind_null(stmt_, index);
  } else if (const auto* i = std::get_if<std::int64_t>(&value)) {
    rc = sqlite3_bind_int64(stmt_, index, *i);
  } else if (const auto* d = std::get_if<double>(&value)) {
    rc = sqlite3_bind_double(stmt_, index, *d);
  } else if (const auto* t = std::get_if<std::string>(&value)) {
    rc = sqlite3_bind_text64(stmt_, index, t->data(), t->size(), lifetime, SQLITE_UTF8);
  } else {
    const Bytes& b = std::get<Bytes>(value);
    // An empty blob must still bind as a blob, not as Null.
    static const std::uint8_t kEmpty = 0;
    rc = sqlite3_bind_blob64(stmt_, index, b.empty() ? &kEmpty : b.data(), b.size(), lifetime);
  }
  if (rc != SQLITE_OK) ThrowSqlite(db_, rc);
}

// Never copies: the viewed text has to outlive its use by the statement. A view whose pointer is
// null binds Null, not an empty string.
void SqliteStatement::BindText(int index, std::string_view text) {
  const int rc =
      sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8);
  if (rc != SQLITE_OK) ThrowSqlite(db_, rc);
}

bool SqliteStatement::Step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // Ends the failed run so that the statement does not stay active; SQLite keeps the error for
  // ThrowSqlite to read.
  sqlite3_reset(stmt_);
  if (sink_ != nullptr) sink_->Fail(db_, rc);
  ThrowSqlite(db_, rc);
}

void SqliteStatement::Run() {
  while (Step()) {
  }
}

void SqliteStatement::Reset() {
  sqlite3_reset(stmt_);
  // A reset alone keeps the bindings. Clearing them makes a forgotten parameter Null instead of
  // the previous run's value.
  sqlite3_clear_bindings(stmt_);
}

int SqliteStatement::ColumnCount() const { return sqlite3_column_count(stmt_); }

std::string SqliteStatement::ColumnName(int index) const {
  const char* name = sqlite3_column_name(stmt_, index);
  return name != nullptr ? name : "";
}

std::string SqliteStatement::ColumnDeclaredType(int index) const {
  // SQLite gives null for an expression such as a + 1, which has no declared type.
  const char* type = sqlite3_column_decltype(stmt_, index);
  return type != nullptr ? type : "";
}

SqlValue SqliteStatement::Column(int index) const {
  // Goes by the type of the value in the current row, not the column's declared type, so one
  // column may give different kinds from row to row.
  switch (sqlite3_column_type(stmt_, index)) {
    case SQLITE_INTEGER:
      return static_cast<std::int64_t>(sqlite3_column_int64(stmt_, index));
    case SQLITE_FLOAT:
      return sqlite3_column_double(stmt_, index);
    case SQLITE_TEXT: {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
      // The byte count is asked for after the text, as fetching the text may convert the value,
      // and it keeps zero bytes inside the text.
      return std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, index)));
    }
    case SQLITE_BLOB: {
      const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, index));
      const auto size = static_cast<std::size_t>(sqlite3_column_bytes(stmt_, index));
      // SQLite returns a null pointer for an empty blob; it stays a blob here rather than turning
      // into Null.
      return data != nullptr ? Bytes(data, data + size) : Bytes{};
    }
    default:
      return {};
  }
}

// Null reads as 0, so callers that must tell them apart need Column.
std::int64_t SqliteStatement::ColumnInt(int index) const {
  return sqlite3_column_int64(stmt_, index);
}

// Null reads as an empty string, which is how ListFacts shows a database without a recorded date.
std::string SqliteStatement::ColumnText(int index) const {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
  return text != nullptr
             ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, index)))
             : std::string();
}

SqliteDatabase::~SqliteDatabase() { Close(); }

SqliteDatabase::SqliteDatabase(SqliteDatabase&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)) {}

SqliteDatabase& SqliteDatabase::operator=(SqliteDatabase&& other) noexcept {
  if (this != &other) {
    Close();
    db_ = std::exchange(other.db_, nullptr);
  }
  return *this;
}

SqliteDatabase SqliteDatabase::Open(const std::string& path, int flags) {
  SqliteDatabase db;
  const int rc = sqlite3_open_v2(path.c_str(), &db.db_, flags, env::SqliteVfsName());
  if (rc != SQLITE_OK) {
    // SQLite usually hands out a handle even when opening fails. The message is copied from it
    // before the throw, which destroys db and so closes it.
    const std::string message = db.db_ != nullptr ? sqlite3_errmsg(db.db_) : sqlite3_errstr(rc);
    throw CommandError<msg::kUnableOpenDatabaseFile>(path, message);
  }
  sqlite3_extended_result_codes(db.db_, 1);
  return db;
}

void SqliteDatabase::Close() {
  if (db_ != nullptr) {
    // With statements still unfinalized, close_v2 puts off the real close until the last of them
    // is gone, so a statement may outlive this object.
    sqlite3_close_v2(db_);
    db_ = nullptr;
  }
}

void SqliteDatabase::Exec(const std::string& sql) {
  char* error = nullptr;
  const int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error);
  // The separate copy of the message is not needed, because ThrowSqlite reads it from the
  // connection.
  sqlite3_free(error);
  if (rc != SQLITE_OK) ThrowSqlite(db_, rc);
}

}  // namespace vesk::sqlserver
