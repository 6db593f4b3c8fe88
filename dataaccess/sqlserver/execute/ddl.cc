/*
 * Turns parsed CREATE TABLE, CREATE VIEW and DROP statements into SQLite DDL text and runs it.
 * Both creates pass their name through one shared check, then validate the columns and build
 * nearly all the SQL before a write scope opens, so a rejected definition throws before anything
 * is written. DROP works the other way round: it locks the databases of all its names first and
 * looks each object up inside the scope. Every path ends in an explicit Commit, which an exception
 * skips.
 */
#include "dataaccess/sqlserver/execute/ddl.h"

#include <fmt/format.h>

#include <set>

#include "dataaccess/sqlserver/errors.h"
#include "dataaccess/sqlserver/execute/query.h"
#include "dataaccess/sqlserver/storage/database_file.h"
#include "dataaccess/sqlserver/values/datetime2.h"
#include "dataaccess/sqlserver/values/datetime_ticks.h"
#include "dataaccess/sqlserver/values/text_util.h"

namespace vesk::sqlserver {

namespace {

// The database and name of a new object; the schema must be dbo.
DatabaseRef NewObjectDatabase(Session& session, const ObjectName& name) {
  if (!name.schema.empty() && !SameName(name.schema, "dbo")) {
    throw CommandError<msg::kSpecifiedSchemaNameEitherDoesNot>(name.schema);
  }
  // SQLite reserves names that begin with sqlite_ in any case, so the prefix test runs on the
  // lowered name.
  if (name.name.empty() || IsSystemName(name.name) || Lower(name.name).rfind("sqlite_", 0) == 0) {
    throw CommandError<msg::kNameReservedServerSOwnObjects>(name.name);
  }
  const DatabaseRef db = session.Resolve(name.database);
  // Tables and views share one set of names: FindTable returns either kind, so an existing view
  // also blocks a new table.
  if (session.FindTable(db, name.name)) {
    throw CommandError<msg::kThereAlreadyObjectNamedDatabase>(name.name);
  }
  return db;
}

// The text to follow DEFAULT, or empty for no default. SQLite takes an expression as a default
// only in parentheses, hence those around each result, and evaluates it anew for each inserted
// row. A literal is converted to the column's stored form once, here.
std::string DefaultSql(const ColumnDefinition& c) {
  switch (c.default_kind) {
    case ColumnDefinition::DefaultKind::kNone:
      return "";
    case ColumnDefinition::DefaultKind::kCurrentTime:
      // The order of these tests matters: date and the precise time types return first, then all
      // but datetime and character types are refused, so the final strftime is reached by
      // character columns alone.
      if (c.type.id == TypeId::kDate) return "(date('now', 'localtime'))";
      if (c.type.IsPreciseTime()) return CurrentTimeDefault(c.type);
      if (!c.type.IsDateTime() && !c.type.IsCharacter()) {
        throw ConversionError<msg::kOperandTypeClashDatetimeIncompatible>(c.type.Name());
      }
      if (c.type.IsDateTime()) return CurrentDateTimeDefault(c.type.id == TypeId::kSmallDateTime);
      return "(strftime('%Y-%m-%d %H:%M:%S', 'now', 'localtime'))";
    case ColumnDefinition::DefaultKind::kNewId:
      if (c.type.id != TypeId::kUniqueIdentifier && !c.type.IsCharacter()) {
        throw ConversionError<msg::kOperandTypeClashUniqueidentifierIncompatible>(c.type.Name());
      }
      // 4 + 2 + 2 + 2 + 6 random bytes make 16, written as 8-4-4-4-12 hex digits: 36 characters
      // with the hyphens.
      return "(upper(hex(randomblob(4)) || '-' || hex(randomblob(2)) || '-' || "
             "hex(randomblob(2)) || '-' || hex(randomblob(2)) || '-' || hex(randomblob(6))))";
    case ColumnDefinition::DefaultKind::kLiteral:
      if (c.type.id == TypeId::kTimestamp) {
        throw CommandError<msg::kDefaultsCannotCreatedColumnsDataType>(c.name);
      }
      return fmt::format("({})", SqlLiteral(LiteralToStorage(c.default_value, c.type, c.name)));
  }
  return "";
}

// A column's collation also governs its PRIMARY KEY and UNIQUE indexes, so under NOCASE 'abc' and
// 'ABC' collide as keys. Identifiers need it because their hex digits are held as text.
bool UsesNocase(const SqlType& t) { return t.IsCharacter() || t.id == TypeId::kUniqueIdentifier; }

// Builds a parenthesized column list in the order of `names` but with the spelling of the column
// definitions: for columns Id and Name, the list (name, ID) yields Name, Id. When `key_columns` is
// given it must have one entry per column of `s`; the entries of the listed columns become true.
std::string KeyList(const std::vector<std::string>& names, const CreateTableStatement& s,
                    std::vector<bool>* key_columns) {
  std::string sql = "(";
  std::set<std::string> seen;
  for (std::size_t i = 0; i < names.size(); ++i) {
    int found = -1;
    for (std::size_t k = 0; k < s.columns.size(); ++k) {
      if (SameName(s.columns[k].name, names[i])) found = static_cast<int>(k);
    }
    if (found < 0) {
      throw CommandError<msg::kColumnNameDoesNotExistTarget>(names[i]);
    }
    if (!seen.insert(Lower(names[i])).second) {
      throw CommandError<msg::kColumnTwiceInKeyList>(names[i]);
    }
    if (key_columns != nullptr) (*key_columns)[static_cast<std::size_t>(found)] = true;
    if (i > 0) sql += ", ";
    sql += Quote(s.columns[static_cast<std::size_t>(found)].name);
  }
  return sql + ")";
}

}  // namespace

void RunCreateTable(Session& session, const CreateTableStatement& s) {
  const DatabaseRef db = NewObjectDatabase(session, s.table);
  std::vector<bool> key(s.columns.size(), false);
  std::set<std::string> names;
  bool timestamp_seen = false;
  std::string primary_key;
  // Has to run before the second loop, whose nullability and type checks read the flags set here.
  if (!s.primary_key.empty()) primary_key = KeyList(s.primary_key, s, &key);
  for (std::size_t i = 0; i < s.columns.size(); ++i) {
    const ColumnDefinition& c = s.columns[i];
    if (!names.insert(Lower(c.name)).second) {
      throw CommandError<msg::kColumnNamesEachTableMustUnique>(c.name, s.table.name);
    }
    if (c.type.id == TypeId::kTimestamp) {
      if (timestamp_seen) {
        throw CommandError<msg::kTableCanOnlyHaveOneTimestamp>(s.table.name, c.name);
      }
      timestamp_seen = true;
    }
    if (c.primary_key) {
      key[i] = true;
      primary_key = fmt::format("({})", Quote(c.name));
    }
  }
  std::string sql = "CREATE TABLE " + Quote(db.alias) + "." + Quote(s.table.name) + " (";
  for (std::size_t i = 0; i < s.columns.size(); ++i) {
    const ColumnDefinition& c = s.columns[i];
    // `nullable` has three states. Only an explicit NULL is refused; a key column that says
    // nothing passes and is made NOT NULL below.
    if (key[i] && c.nullable.value_or(false)) {
      throw CommandError<msg::kCannotDefinePrimaryKeyConstraintNullable>(s.table.name);
    }
    if (key[i] && (c.type.id == TypeId::kText || c.type.id == TypeId::kNText ||
                   c.type.id == TypeId::kImage || c.type.length == SqlType::kMaxLength)) {
      throw CommandError<msg::kColumnTableTypeThatInvalidUse>(c.name, s.table.name);
    }
    // Key and timestamp columns never hold Null; other columns allow it unless told.
    const bool not_null = key[i] || c.type.id == TypeId::kTimestamp || !c.nullable.value_or(true);
    if (i > 0) sql += ", ";
    sql += Quote(c.name) + " " + c.type.Declaration();
    // Written out even for key columns, because SQLite otherwise accepts NULL in most primary
    // keys.
    if (not_null) sql += " NOT NULL";
    if (const std::string d = DefaultSql(c); !d.empty()) sql += " DEFAULT " + d;
    if (UsesNocase(c.type)) sql += " COLLATE NOCASE";
  }
  if (!primary_key.empty()) sql += ", PRIMARY KEY " + primary_key;
  // SQLite's grammar wants table constraints after the last column definition, so single-column
  // UNIQUE is gathered here too.
  for (std::size_t i = 0; i < s.columns.size(); ++i) {
    if (s.columns[i].unique) sql += ", UNIQUE (" + Quote(s.columns[i].name) + ")";
  }
  for (const auto& unique : s.uniques) sql += ", UNIQUE " + KeyList(unique, s, nullptr);
  sql += ")";
  Session::WriteScope scope(session, db);
  session.Exec(sql);
  scope.Commit();
}

void RunCreateView(Session& session, const CreateViewStatement& s) {
  const DatabaseRef db = NewObjectDatabase(session, s.view);
  // Compiled before the scope opens; the resulting text becomes the view's body. A SQLite view
  // kept in one database cannot read another, hence the alias check.
  const CompiledSelect select = CompileSelect(session, s.select, /*for_view=*/true);
  if (select.source.database.alias != db.alias) {
    throw CommandError<msg::kViewServerCanOnlyReadTables>();
  }
  std::set<std::string> names;
  for (const ResultColumn& column : select.columns) {
    if (column.name.empty()) {
      // Each earlier column added one name, so size + 1 is the 1-based position: after two named
      // columns, an unnamed third reports 3.
      throw CommandError<msg::kCreateViewFunctionFailedBecauseColumn>(names.size() + 1);
    }
    if (!names.insert(Lower(column.name)).second) {
      throw CommandError<msg::kColumnWasSpecifiedMultipleTimes>(column.name, s.view.name);
    }
  }
  Session::WriteScope scope(session, db);
  session.Exec("CREATE VIEW " + Quote(db.alias) + "." + Quote(s.view.name) + " AS " + select.Sql());
  scope.Commit();
}

void RunDrop(Session& session, const DropStatement& s) {
  // Every database named is locked before any is read.
  std::vector<DatabaseRef> databases;
  for (const ObjectName& name : s.names) databases.push_back(session.Resolve(name.database));
  for (const DatabaseRef& db : databases) session.LockForWrite(db);
  // One scope spans the whole list, so Commit is reached only when every name was dropped or
  // skipped.
  Session::WriteScope scope(session, session.current());
  for (const ObjectName& name : s.names) {
    const bool table = s.what == DropStatement::What::kTable;
    const char* kind = table ? "table" : "view";
    std::optional<TableInfo> info;
    // Any other schema leaves `info` empty and is treated as a missing object.
    if (name.schema.empty() || SameName(name.schema, "dbo")) {
      info = session.FindTable(session.Resolve(name.database), name.name);
    }
    if (!info) {
      // IF EXISTS excuses only a missing object; one of the wrong kind still throws below.
      if (s.if_exists) continue;
      throw CommandError<msg::kCannotDropBecauseDoesNotExist>(kind, name.Display());
    }
    // Equal flags mean the wrong kind: DROP TABLE on a view compares true with true, DROP VIEW on
    // a table false with false.
    if (info->is_view == table) {
      throw CommandError<msg::kCannotUseDropBecauseUseDrop>(
          table ? "TABLE" : "VIEW", name.Display(), name.Display(),
          info->is_view ? "view" : "table", info->is_view ? "VIEW" : "TABLE");
    }
    session.Exec(std::string("DROP ") + (table ? "TABLE " : "VIEW ") + Quote(info->database.alias) +
                 "." + Quote(info->name));
  }
  scope.Commit();
}

}  // namespace vesk::sqlserver
