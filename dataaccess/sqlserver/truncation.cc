/*
 * Builds the error for a value too long for its column, naming the table when one is known. A
 * TruncationTableScope sets the thread's current table for its lifetime and then puts back the one
 * before, so scopes may nest; TruncationError reads it.
 */
#include "dataaccess/sqlserver/truncation.h"

#include <fmt/format.h>

#include "dataaccess/sqlserver/errors.h"

namespace vesk::sqlserver {

namespace {

thread_local std::string_view current_database;
thread_local std::string_view current_table;

}  // namespace

TruncationTableScope::TruncationTableScope(std::string_view database, std::string_view table)
    : database_before_(current_database), table_before_(current_table) {
  // Views are stored, not copies, so the caller's names must outlive the scope.
  current_database = database;
  current_table = table;
}

TruncationTableScope::~TruncationTableScope() {
  current_database = database_before_;
  current_table = table_before_;
}

Error TruncationError(std::string_view column, const SqlType& type, std::string_view kept) {
  // 2628 needs both table and column; with a column alone, the 8152 text gives its type and limit
  // instead.
  if (!current_table.empty() && !column.empty()) {
    return ConversionError(
        2628, fmt::format("String or binary data would be truncated in table '{}.dbo.{}', column "
                          "'{}'. Truncated value: '{}'.",
                          current_database, current_table, column, kept));
  }
  if (column.empty()) return ConversionError(8152, "String or binary data would be truncated.");
  return ConversionError(
      8152,
      fmt::format(
          "String or binary data would be truncated. Column '{}' is {} and holds at most {} {}.",
          column, type.ToSql(), type.length, type.IsBinaryType() ? "bytes" : "characters"));
}

}  // namespace vesk::sqlserver
