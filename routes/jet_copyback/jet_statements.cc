#include "routes/jet_copyback/jet_statements.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

#include "dataaccess/jet_reserved_words.h"
#include "platform/error.h"

namespace vesk::routes {

namespace {

bool IsPlainName(std::string_view name) {
  if (name.empty() || std::isdigit(static_cast<unsigned char>(name.front()))) return false;
  const bool plain_chars = std::all_of(name.begin(), name.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u < 0x80 && (std::isalnum(u) || c == '_');
  });
  return plain_chars && !dao::IsJetReservedWord(name);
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
