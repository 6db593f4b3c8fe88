#pragma once

// A statement handle of a connection, freed on every path.

#include <sql.h>

#include "dataaccess/odbc/diagnostics.h"

namespace vesk::odbc {

class Statement {
 public:
  explicit Statement(SQLHDBC dbc) {
    Check(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &handle_), SQL_HANDLE_DBC, dbc,
          "Allocating a statement");
  }
  ~Statement() { SQLFreeHandle(SQL_HANDLE_STMT, handle_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  SQLHSTMT get() const { return handle_; }

 private:
  SQLHSTMT handle_ = SQL_NULL_HANDLE;
};

}  // namespace vesk::odbc
