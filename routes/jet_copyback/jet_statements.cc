/*
 * Builds the text of the DELETE and INSERT that refill one table; nothing is executed here. Both
 * builders pass table and field names through JetName, which decides between bare and bracketed
 * form and throws for a name that has neither. The live path goes into a quoted literal instead
 * and has its own escaping.
 */
#include "routes/jet_copyback/jet_statements.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <iterator>

#include "platform/error.h"

namespace vesk::routes {

namespace {

// Jet SQL's reserved words, and the type names of its DDL. Bracketing a word that the
// engine would have accepted bare is harmless, so the list errs on the long side.
constexpr std::string_view kReservedWords[] = {
    "ADD",        "ALL",           "ALTER",       "AND",       "ANY",       "AS",
    "ASC",        "AUTOINCREMENT", "AVG",         "BETWEEN",   "BIGINT",    "BINARY",
    "BIT",        "BOOLEAN",       "BY",          "BYTE",      "CHAR",      "CHARACTER",
    "COLUMN",     "CONSTRAINT",    "COUNT",       "COUNTER",   "CREATE",    "CURRENCY",
    "DATABASE",   "DATE",          "DATETIME",    "DEFAULT",   "DELETE",    "DESC",
    "DISALLOW",   "DISTINCT",      "DISTINCTROW", "DOUBLE",    "DROP",      "EQV",
    "EXISTS",     "FALSE",         "FLOAT",       "FLOAT4",    "FLOAT8",    "FOREIGN",
    "FROM",       "FULL",          "GENERAL",     "GROUP",     "GUID",      "HAVING",
    "IEEEDOUBLE", "IEEESINGLE",    "IGNORE",      "IMAGE",     "IMP",       "IN",
    "INDEX",      "INNER",         "INSERT",      "INT",       "INTEGER",   "INTEGER1",
    "INTEGER2",   "INTEGER4",      "INTO",        "IS",        "JOIN",      "KEY",
    "LEFT",       "LEVEL",         "LIKE",        "LOGICAL",   "LOGICAL1",  "LONG",
    "LONGBINARY", "LONGTEXT",      "MAX",         "MEMO",      "MIN",       "MOD",
    "MONEY",      "NOT",           "NULL",        "NUMBER",    "NUMERIC",   "OLEOBJECT",
    "ON",         "OPTION",        "OR",          "ORDER",     "OUTER",     "OWNERACCESS",
    "PARAMETERS", "PERCENT",       "PIVOT",       "PRIMARY",   "PROCEDURE", "REAL",
    "REFERENCES", "RIGHT",         "SELECT",      "SET",       "SHORT",     "SINGLE",
    "SMALLINT",   "SOME",          "STDEV",       "STDEVP",    "STRING",    "SUM",
    "TABLE",      "TEXT",          "TIME",        "TIMESTAMP", "TOP",       "TRANSFORM",
    "TRUE",       "UNION",         "UNIQUE",      "UPDATE",    "VALUE",     "VALUES",
    "VAR",        "VARBINARY",     "VARCHAR",     "VARP",      "WHERE",     "WITH",
    "XOR",        "YESNO",
};

bool IsReservedWord(std::string_view name) {
  // Only `name` is raised to upper case, so the words in the list must be upper case themselves.
  // The sizes are compared first because std::equal reads as many characters of `name` as `word`
  // has.
  return std::any_of(
      std::begin(kReservedWords), std::end(kReservedWords), [&](std::string_view word) {
        return word.size() == name.size() &&
               std::equal(word.begin(), word.end(), name.begin(), [](char w, char n) {
                 return w == std::toupper(static_cast<unsigned char>(n));
               });
      });
}

bool IsPlainName(std::string_view name) {
  if (name.empty() || std::isdigit(static_cast<unsigned char>(name.front()))) return false;
  const bool plain_chars = std::all_of(name.begin(), name.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    // The ASCII test comes first so that no locale can make isalnum accept a byte above 0x7f; a
    // name with such a byte goes into brackets.
    return u < 0x80 && (std::isalnum(u) || c == '_');
  });
  return plain_chars && !IsReservedWord(name);
}

}  // namespace

std::string JetName(std::string_view name) {
  // Events stays Events, while Order (a reserved word in any case), 2020Log and Event Log become
  // [Order], [2020Log] and [Event Log]. An empty name is not plain either and comes out as [].
  if (IsPlainName(name)) return std::string(name);
  // A bracketed name ends at the first ']', and Jet itself allows no ']' in a name.
  if (name.find(']') != std::string_view::npos) {
    throw Error(
        errnum::kInvalidArgument,
        fmt::format("The name \"{}\" holds a ']', which a Jet statement cannot name.", name));
  }
  return fmt::format("[{}]", name);
}

std::string BuildDeleteStatement(std::string_view table) {
  return "DELETE * FROM " + JetName(table);
}

std::string BuildInsertInStatement(std::string_view table, std::string_view live_path,
                                   const std::vector<std::string>& fields) {
  const std::string name = JetName(table);
  std::string sql = " INSERT INTO " + name + " IN '";
  // The path stands between single quotes, so an undoubled quote would end the literal early. With
  // table Log, path /d/O'Neil.mdb and fields Id and Date the result is: INSERT INTO Log IN
  // '/d/O''Neil.mdb' SELECT Id,[Date] FROM Log, after one leading blank.
  for (const char c : live_path) {
    sql += c;
    if (c == '\'') sql += '\'';
  }
  sql += "' SELECT ";
  // `fields` must not be empty, or the SELECT would name no column; RefillJetTable throws on an
  // empty list before it builds the statement.
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) sql += ',';
    sql += JetName(fields[i]);
  }
  sql += " FROM " + name;
  return sql;
}

}  // namespace vesk::routes
