/*
 * Wraps one ODBC connection and its single statement handle, turning return codes, diagnostics and
 * rows into bools and strings. UsePrivateOdbcConfig has to run before the first client, because
 * the connection string names the driver by the section it writes. Handles are made in the order
 * environment, connection, statement and released in reverse. Exec and Query share the statement,
 * so each closes its cursor after a successful run to leave the handle free for the next.
 */
#include "tests/tds/odbc_client.h"

#include <stdlib.h>

#include "tests/support/test_support.h"

namespace vesk::test_support {

namespace {

// Records are numbered from 1 and read until none is left, so a handle without diagnostics gives
// an empty string. A duplicate key starts its line with "23000 2627 ".
std::string Diagnostics(SQLSMALLINT type, SQLHANDLE handle) {
  std::string all;
  SQLCHAR state[6];
  SQLINTEGER native = 0;
  SQLCHAR text[1024];
  SQLSMALLINT length = 0;
  for (SQLSMALLINT i = 1;
       SQL_SUCCEEDED(SQLGetDiagRec(type, handle, i, state, &native, text, sizeof text, &length));
       ++i) {
    all += std::string(reinterpret_cast<char*>(state)) + " " + std::to_string(native) + " " +
           reinterpret_cast<char*>(text) + "\n";
  }
  return all;
}

}  // namespace

void UsePrivateOdbcConfig(const std::string& folder) {
  WriteFile(folder + "/odbcinst.ini", std::string("[FreeTDS]\nDriver = ") + TDSODBC_DRIVER + "\n");
  WriteFile(folder + "/odbc.ini", "");
  setenv("ODBCSYSINI", folder.c_str(), 1);
  setenv("ODBCINI", (folder + "/odbc.ini").c_str(), 1);
}

OdbcClient::OdbcClient(int port, const std::string& database, const std::string& user,
                       const std::string& password, const std::string& extra) {
  SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_);
  // ODBC requires the version to be set before a connection handle can be allocated.
  SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_);
  const std::string connect = "DRIVER={FreeTDS};SERVER=127.0.0.1;PORT=" + std::to_string(port) +
                              ";UID=" + user + ";PWD={" + password + "};DATABASE=" + database +
                              ";TDS_Version=7.4;" + extra;
  SQLCHAR out[1024];
  SQLSMALLINT out_length = 0;
  // The braces around the password let it contain a semicolon. After a failure dbc_ remains for
  // ConnectionDiagnostics, but stmt_ stays null, so callers check connected() before running
  // anything.
  connected_ = SQL_SUCCEEDED(SQLDriverConnect(dbc_, nullptr, Chars(connect), SQL_NTS, out,
                                              sizeof out, &out_length, SQL_DRIVER_NOPROMPT));
  if (connected_) SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt_);
}

OdbcClient::~OdbcClient() {
  Disconnect();
  if (dbc_) SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
  if (env_) SQLFreeHandle(SQL_HANDLE_ENV, env_);
}

void OdbcClient::Disconnect() {
  if (stmt_) SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
  // Clearing the members makes a second call harmless, as when the destructor follows an explicit
  // Disconnect.
  stmt_ = nullptr;
  if (connected_) SQLDisconnect(dbc_);
  connected_ = false;
}

bool OdbcClient::Exec(const std::string& sql) {
  const SQLRETURN rc = SQLExecDirect(stmt_, Chars(sql), SQL_NTS);
  saved_ = Diagnostics(SQL_HANDLE_STMT, stmt_);
  SQLFreeStmt(stmt_, SQL_CLOSE);
  // ODBC 3 reports SQL_NO_DATA for an UPDATE or DELETE that matched no row, which counts as
  // success here.
  return SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA;
}

std::string OdbcClient::StatementDiagnostics() const {
  const std::string live = Diagnostics(SQL_HANDLE_STMT, stmt_);
  return live.empty() ? saved_ : live;
}

std::string OdbcClient::ConnectionDiagnostics() const { return Diagnostics(SQL_HANDLE_DBC, dbc_); }

std::string OdbcClient::Query(const std::string& sql) {
  if (!SQL_SUCCEEDED(SQLExecDirect(stmt_, Chars(sql), SQL_NTS)))
    return "error: " + StatementDiagnostics();
  SQLSMALLINT columns = 0;
  SQLNumResultCols(stmt_, &columns);
  std::string rows;
  while (SQL_SUCCEEDED(SQLFetch(stmt_))) {
    for (SQLUSMALLINT c = 1; c <= columns; ++c) {
      // Holds 255 characters and the terminator. SQLGetData is called once per column, so the rest
      // of a longer value is dropped.
      char value[256];
      SQLLEN length = 0;
      SQLGetData(stmt_, c, SQL_C_CHAR, value, sizeof value, &length);
      // For a Null only the length is set, so value must not be read then.
      rows +=
          (c > 1 ? "," : "") + (length == SQL_NULL_DATA ? std::string("NULL") : std::string(value));
    }
    rows += ";";
  }
  SQLFreeStmt(stmt_, SQL_CLOSE);
  return rows;
}

}  // namespace vesk::test_support
