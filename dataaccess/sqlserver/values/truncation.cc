/*
 * Remembers, for each thread, the table being written, and picks one of three truncation errors by
 * whether a table and a column name are known.
 */
#include "dataaccess/sqlserver/values/truncation.h"

#include <fmt/format.h>

#include "dataaccess/sqlserver/errors.h"

namespace vesk::sqlserver {

namespace {

thread_local std::string_view current_database;
thread_local std::string_view current_table;

}  // namespace

TruncationTableScope::TruncationTableScope(std::string_view database, std::string_view table)
    : database_before_(current_database), table_before_(current_table) {
  current_database = database;
  current_table = table;
}

// Puts back the names found on entry, so nested scopes on a thread must end in reverse order.
TruncationTableScope::~TruncationTableScope() {
  current_database = database_before_;
  current_table = table_before_;
}

Error TruncationError(std::string_view column, const SqlType& type, std::string_view kept) {
  if (!current_table.empty() && !column.empty()) {
    return ConversionError<msg::kTruncatedInColumn>(current_database, current_table, column, kept);
  }
  if (column.empty()) return ConversionError<msg::kTruncated>();
  // With a column but no table, the message gives the declared type and its limit, such as
  // nvarchar(50) and 50 characters.
  return ConversionError<msg::kTruncatedColumn>(column, type.ToSql(), type.length,
                                                type.IsBinaryType() ? "bytes" : "characters");
}

}  // namespace vesk::sqlserver
