/*
 * Turns SQLite result codes into the engine's numbered errors. CheckSqlite lets the success codes
 * pass and throws what SqliteError builds for the rest; SqliteError picks the number from the code
 * and, for constraint failures, takes names out of SQLite's message text. The message is read from
 * the connection, so both have to be called right after the failed call, before another call on
 * that connection replaces it.
 */
#include "dataaccess/jet/errors.h"

#include <fmt/format.h>

#include <string_view>

namespace vesk::jet {

namespace {

// Gives what follows the first `prefix`, or an empty view when it is absent. The result points
// into `text`, which has to outlive it.
std::string_view After(std::string_view text, std::string_view prefix) {
  const auto at = text.find(prefix);
  return at == std::string_view::npos ? std::string_view{} : text.substr(at + prefix.size());
}

// Column constraints are named "<kind> <jet type> <field name>" when a table is made, so
// that a rejected value can be reported with its field and type.
Error CheckFailure(std::string_view name) {
  const auto first = name.find(' ');
  // Without a first space the second search is skipped: npos + 1 wraps to 0 and would search from
  // the start again.
  const auto second = first == std::string_view::npos ? first : name.find(' ', first + 1);
  if (second == std::string_view::npos) {
    // A constraint whose name does not follow the pattern is still reported, under its whole name.
    return Error(jeterr::kTypeMismatch, fmt::format("A value does not fit its field ({}).", name));
  }
  const std::string_view kind = name.substr(0, first);
  const std::string type(name.substr(first + 1, second - first - 1));
  // Everything after the second space is the field, so a field name may hold spaces but the type
  // may not: "size TEXT(5) Home Town" gives "size", "TEXT(5)" and "Home Town".
  const std::string field(name.substr(second + 1));
  if (kind == "size") {
    return Error(
        jeterr::kFieldTooSmall,
        fmt::format("The field {} is too small for the value: it is {}.", Quoted(field), type));
  }
  if (kind == "range") {
    return Error(jeterr::kNumericOverflow,
                 fmt::format("Numeric field overflow: the value is out of the range of the {} "
                             "field {}.",
                             type, Quoted(field)));
  }
  return Error(
      jeterr::kTypeMismatch,
      fmt::format("Data type mismatch: the field {} holds {} values.", Quoted(field), type));
}

}  // namespace

std::string Quoted(const std::string& name) { return "'" + name + "'"; }

Error ReadOnlyFile(const std::string& shown) {
  return Error(jeterr::kReadOnly,
               fmt::format("Cannot update {}: the file is read-only (nobody has permission to "
                           "write it).",
                           Quoted(shown)));
}

Error FileInUse(const std::string& shown) {
  return Error(
      jeterr::kFileInUse,
      fmt::format("Could not use {}: the file is locked by another process.", Quoted(shown)));
}

Error SqliteError(sqlite3* db, int rc, const std::string& what) {
  // Without a connection there is only SQLite's general text for the code.
  const std::string message = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  const std::string context = what.empty() ? "" : " while " + what;
  // The low byte is the primary code, so an extended code lands in its group:
  // SQLITE_CONSTRAINT_NOTNULL is 1299, and 1299 & 0xff is 19, SQLITE_CONSTRAINT.
  switch (rc & 0xff) {
    case SQLITE_CONSTRAINT:
      // The full code tells the kinds of constraint apart, which needs extended result codes on
      // the connection. A plain SQLITE_CONSTRAINT ends in the default branch.
      switch (rc) {
        case SQLITE_CONSTRAINT_NOTNULL:
          // SQLite words this as "NOT NULL constraint failed: Orders.City", so the name shown
          // includes the table.
          return Error(jeterr::kNullNotAllowed,
                       fmt::format("The field {} cannot be Null: it requires a value.",
                                   Quoted(std::string(After(message, "failed: ")))));
        case SQLITE_CONSTRAINT_UNIQUE:
        case SQLITE_CONSTRAINT_PRIMARYKEY:
          return Error(jeterr::kDuplicateKey,
                       fmt::format("The change would create duplicate values in the index or "
                                   "primary key of {}.",
                                   std::string(After(message, "failed: "))));
        case SQLITE_CONSTRAINT_CHECK:
          return CheckFailure(After(message, "failed: "));
        default:
          return Error(jeterr::kEngineFailure,
                       fmt::format("A constraint of the table rejected the change: {}.", message));
      }
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return Error(jeterr::kLocked,
                   fmt::format("Could not use the database{}: a file is locked by another "
                               "process.",
                               context));
    case SQLITE_READONLY:
      return Error(jeterr::kReadOnly,
                   fmt::format("Cannot update{}: the database is read-only.", context));
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
      return Error(jeterr::kUnrecognizedFormat,
                   fmt::format("Unrecognized database format{}: the file is not a Jet stand-in "
                               "database or it is damaged.",
                               context));
    case SQLITE_FULL:
      return Error(jeterr::kDiskFull, fmt::format("Not enough space on disk{}.", context));
    case SQLITE_IOERR:
      return Error(jeterr::kDiskIo, fmt::format("Disk or input/output error{}.", context));
    case SQLITE_CANTOPEN:
      return Error(jeterr::kInvalidPath, fmt::format("Cannot open the file{}.", context));
    case SQLITE_NOMEM:
      return Error(jeterr::kEngineFailure, "Out of memory.");
    default:
      return Error(jeterr::kEngineFailure,
                   fmt::format("The database engine failed{}: {}.", context, message));
  }
}

void CheckSqlite(sqlite3* db, int rc, const std::string& what) {
  // SQLITE_ROW and SQLITE_DONE are the good results of sqlite3_step, so a step can be checked here
  // as well.
  if (rc != SQLITE_OK && rc != SQLITE_ROW && rc != SQLITE_DONE) throw SqliteError(db, rc, what);
}

}  // namespace vesk::jet
