/*
 * Carries out parsed statements that create or drop tables and create indexes, by building SQLite
 * statements from them. Names, fields and keys are checked before anything runs, so that mistakes
 * surface as Jet errors with Jet's numbers. Default values are converted to the field's type and
 * written as SQL literals in their stored form. A table's entry in the catalog is added after its
 * creation and removed after its drop; an index gets no such entry.
 */
#include "dataaccess/jet/ddl.h"

#include <fmt/format.h>

#include <algorithm>

#include "dataaccess/jet/convert.h"
#include "dataaccess/jet/errors.h"
#include "dataaccess/jet/sql/tokenizer.h"
#include "dataaccess/jet/sqlite_util.h"
#include "dataaccess/jet/system_tables.h"
#include "dataaccess/jet/value_codec.h"
#include "dataaccess/literal_forms.h"

namespace vesk::jet {

namespace {

constexpr std::size_t kMaxNameLength = 64;

// A value as SQLite's literal of what it stores: a DEFAULT of the file's schema gives a
// new row what a binding of the value would.
struct Literal {
  // The methods are the ones StoreValue calls on its target, so their names and parameters must
  // stay in step with it. Each replaces `text` as a whole.
  std::string text;
  void Null() { text = "NULL"; }
  void Integer(std::int64_t v) { text = std::to_string(v); }
  void Real(double v) {
    text = fmt::format("{}", v);
    // A whole double may print as "5", which SQLite would read as an integer; ".0" keeps it a
    // real. Text with an exponent is a real already.
    if (text.find_first_of(".e") == std::string::npos) text += ".0";
  }
  void Text(std::string_view v) { text = Enclosed(v, '\'', '\''); }
  // SQLite's blob literal: the bytes 01 02 become X'0102'.
  void Blob(const Bytes& v) {
    text = "X'";
    AppendHex(text, v);
    text += '\'';
  }
};

std::string SqlLiteral(const Variant& v) {
  Literal literal;
  StoreValue(v, literal);
  return literal.text;
}

Error CreateError(const std::string& text) {
  return Error(jeterr::kSyntaxCreateTable, "Error in CREATE TABLE: " + text);
}

}  // namespace

// `what` is the kind of name, such as "table" or "field", and serves the message alone.
void CheckName(const std::string& name, const char* what) {
  auto invalid = [&](const std::string& why) {
    return Error(jeterr::kInvalidName,
                 fmt::format("{} is not a valid {} name: {}.", Quoted(name), what, why));
  };
  std::size_t chars = 0;
  // Counts characters by skipping UTF-8 continuation bytes, so 64 two-byte letters pass although
  // they take 128 bytes.
  for (unsigned char c : name) chars += (c & 0xC0) != 0x80;
  // Must stay ahead of name.front() below, which is undefined for an empty string.
  if (chars == 0 || chars > kMaxNameLength) {
    throw invalid(fmt::format("a name has 1 to {} characters", kMaxNameLength));
  }
  if (name.front() == ' ') throw invalid("it begins with a blank");
  // The bytes are read as unsigned: with a signed char, the bytes of non-ASCII letters would be
  // negative and count as control characters.
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7F) throw invalid("it holds a control character");
    if (c == '.' || c == '!' || c == '`' || c == '[' || c == ']') {
      throw invalid(fmt::format("it holds the character '{}'", static_cast<char>(c)));
    }
  }
  if (sql::SameName(name.substr(0, 7), "sqlite_")) {
    throw invalid("names beginning with sqlite_ are kept for the storage engine");
  }
}

void CreateTable(sqlite3* db, sql::Catalog& catalog, const std::string& schema,
                 const sql::CreateTable& table, bool system) {
  CheckName(table.name, "table");
  // `system` lifts the ban on the engine's reserved names so that the engine can create those
  // tables itself; a table that exists already is refused either way.
  if ((!system && IsEngineTable(table.name)) || catalog.FindTable(schema, table.name)) {
    throw Error(jeterr::kTableExists, fmt::format("Table {} already exists.", Quoted(table.name)));
  }
  if (table.columns.empty()) throw CreateError("a table needs at least one field.");

  // The pointer leads into table.columns, so it is valid as long as the statement is.
  auto find = [&](const std::string& name) -> const sql::ColumnDef* {
    for (const sql::ColumnDef& c : table.columns) {
      if (sql::SameName(c.name, name)) return &c;
    }
    return nullptr;
  };
  // Starts with the key of a table constraint; fields marked as primary key in their own
  // definition are added in the loop.
  std::vector<std::string> primary_key = table.primary_key;
  for (std::size_t i = 0; i < table.columns.size(); ++i) {
    const sql::ColumnDef& c = table.columns[i];
    CheckName(c.name, "field");
    for (std::size_t j = 0; j < i; ++j) {
      if (sql::SameName(table.columns[j].name, c.name)) {
        throw Error(jeterr::kFieldDefinedTwice,
                    fmt::format("The field {} is defined more than once.", Quoted(c.name)));
      }
    }
    if (c.primary_key) {
      // Refuses both a second marked field and a marked field beside a table constraint. A key of
      // several fields therefore has to come as a constraint.
      if (!primary_key.empty()) throw CreateError("a table has one primary key only.");
      primary_key.push_back(c.name);
    }
  }
  for (const std::string& name : primary_key) {
    if (find(name) == nullptr) {
      throw CreateError(
          fmt::format("the primary key names the field {}, which the table does "
                      "not have.",
                      Quoted(name)));
    }
  }

  std::string sql = "CREATE TABLE " + sql::QuoteIdentifier(schema) + "." +
                    sql::QuoteIdentifier(table.name) + " (";
  for (std::size_t i = 0; i < table.columns.size(); ++i) {
    const sql::ColumnDef& c = table.columns[i];
    const std::string quoted = sql::QuoteIdentifier(c.name);
    bool in_key = false;
    for (const std::string& k : primary_key) in_key = in_key || sql::SameName(k, c.name);
    sql += (i ? ", " : "") + quoted + " " + c.type.Declaration();
    if (c.type.IsText()) sql += " COLLATE NOCASE";
    // SQLite lets NULL into the primary key columns of an ordinary table unless told otherwise, so
    // key fields get NOT NULL explicitly.
    if (c.not_null || in_key || c.type.base == BaseType::kCounter) sql += " NOT NULL";
    if (c.unique) sql += " UNIQUE";
    if (c.default_value) {
      if (c.type.base == BaseType::kCounter) {
        throw CreateError(
            fmt::format("the counter {} cannot have a default value.", Quoted(c.name)));
      }
      // Converting here makes a default that does not suit the field fail at CREATE TABLE and not
      // at a later insert.
      sql += " DEFAULT " +
             SqlLiteral(ConvertLiteral(*c.default_value, c.default_number_text, c.type, c.name));
    }
    sql += c.type.Constraints(quoted, c.name);
  }
  auto column_list = [&](const std::vector<std::string>& names) {
    std::string list;
    for (const std::string& n : names) {
      const sql::ColumnDef* c = find(n);
      if (c == nullptr) {
        throw CreateError(
            fmt::format("a constraint names the field {}, which the table does "
                        "not have.",
                        Quoted(n)));
      }
      // Writes the name as the field's definition spells it, not as the constraint does.
      list += (list.empty() ? "" : ", ") + sql::QuoteIdentifier(c->name);
    }
    return "(" + list + ")";
  };
  if (!primary_key.empty()) sql += ", PRIMARY KEY " + column_list(primary_key);
  for (const auto& unique : table.uniques) sql += ", UNIQUE " + column_list(unique);
  sql += ")";
  Exec(db, sql);
  // Runs once the table exists. If it fails, the new table is left for the caller's savepoint to
  // undo.
  RegisterTable(db, schema, table.name, system);
}

namespace {

// A table of the user's that a statement changes: 3078 when there is none, 3027 for one of
// the engine's own. `verb` says what the statement would have done.
sql::TableInfo UserTable(sql::Catalog& catalog, const std::string& schema, const std::string& name,
                         const char* verb) {
  auto table = catalog.FindTable(schema, name);
  if (!table) {
    throw Error(jeterr::kTableNotFound,
                fmt::format("The table {} does not exist in the database.", Quoted(name)));
  }
  if (table->engine_table) {
    throw Error(jeterr::kReadOnly,
                fmt::format("Cannot {} {}: it is a system table that the engine keeps itself.",
                            verb, Quoted(table->name)));
  }
  // Moved out of the local optional, which spares a copy of the table's description.
  return std::move(*table);
}

}  // namespace

void CreateIndex(sqlite3* db, sql::Catalog& catalog, const std::string& schema,
                 const sql::CreateIndex& index) {
  CheckName(index.name, "index");
  const sql::TableInfo table = UserTable(catalog, schema, index.table, "index");
  std::string columns;
  for (const std::string& name : index.columns) {
    // Fields are looked up here so that an unknown one gives Jet's error; the index is then built
    // with the catalog's spelling of the name.
    const auto column = std::find_if(table.columns.begin(), table.columns.end(),
                                     [&](const auto& c) { return sql::SameName(c.name, name); });
    if (column == table.columns.end()) {
      throw Error(jeterr::kItemNotFound, fmt::format("The table {} has no field {} to index.",
                                                     Quoted(table.name), Quoted(name)));
    }
    columns += (columns.empty() ? "" : ", ") + sql::QuoteIdentifier(column->name);
  }
  // For a table Orders and an index ByDate this is "Orders ByDate", so another table can have its
  // own ByDate.
  const std::string stored = table.name + " " + index.name;
  // The schema name cannot be a bound parameter and is quoted into the text; the index name is
  // bound. NOCASE finds a name that differs only in ASCII case.
  Stmt exists(db, "SELECT 1 FROM " + sql::QuoteIdentifier(schema) +
                      ".sqlite_master WHERE type = 'index' AND name = ?1 COLLATE NOCASE");
  exists.BindText(1, stored);
  if (exists.Step()) {
    throw Error(jeterr::kIndexExists, fmt::format("The table {} already has an index named {}.",
                                                  Quoted(table.name), Quoted(index.name)));
  }
  // SQLite wants the schema before the index name and the table name without one, since an index
  // lives in its table's database.
  Exec(db, std::string("CREATE ") + (index.unique ? "UNIQUE " : "") + "INDEX " +
               sql::QuoteIdentifier(schema) + "." + sql::QuoteIdentifier(stored) + " ON " +
               sql::QuoteIdentifier(table.name) + " (" + columns + ")");
}

void DropTable(sqlite3* db, sql::Catalog& catalog, const std::string& schema,
               const sql::DropTable& drop) {
  const sql::TableInfo table = UserTable(catalog, schema, drop.name, "drop");
  // SQLite drops the table's indexes along with it, so they need no statement of their own.
  Exec(db, "DROP TABLE " + sql::QuoteIdentifier(schema) + "." + sql::QuoteIdentifier(table.name));
  UnregisterTable(db, schema, table.name);
}

}  // namespace vesk::jet
