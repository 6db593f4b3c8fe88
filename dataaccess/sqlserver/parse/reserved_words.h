#pragma once

// Words that end a name list or clause and so cannot be bare aliases or names there.

#include <string_view>

#include "dataaccess/ascii_text.h"

namespace vesk::sqlserver {

inline bool IsReservedWord(std::string_view word) {
  static constexpr std::string_view kReserved[] = {
      "SELECT", "FROM",    "WHERE",   "ORDER",    "BY",       "AND",        "OR",     "NOT",
      "INSERT", "INTO",    "VALUES",  "DELETE",   "UPDATE",   "SET",        "CREATE", "DROP",
      "TABLE",  "VIEW",    "AS",      "ON",       "NULL",     "IS",         "GO",     "USE",
      "BACKUP", "RESTORE", "WITH",    "TRUNCATE", "DATABASE", "BEGIN",      "COMMIT", "ROLLBACK",
      "SET",    "TOP",     "DEFAULT", "PRIMARY",  "KEY",      "CONSTRAINT", "UNIQUE", "ASC",
      "DESC",   "EXEC",    "EXECUTE",
  };
  for (std::string_view reserved : kReserved) {
    if (EqualsIgnoreCase(word, reserved)) return true;
  }
  return false;
}

}  // namespace vesk::sqlserver
