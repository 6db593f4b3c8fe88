/*
 * Wraps the ODBC C API so that failures become exceptions carrying the driver's messages. A client
 * owns one environment and one connection; Run and Scalar allocate a statement per call and free
 * it on both paths, while PreparedInsert keeps one statement and binds its own members to it.
 * Return codes that matter go through Check, which must run while the failing handle still exists
 * because the diagnostics are read from it.
 */
#include "bench/tds/odbc_client.h"

#include <cstdlib>
#include <cstring>

namespace vesk::bench {

std::string ConnectionString(int port, const std::string& database) {
  const char* password = std::getenv("VESK_BENCH_SQL_PASSWORD");
  const char* login = std::getenv("VESK_BENCH_SQL_LOGIN");
  // Both variables must be set, even if empty; otherwise this throws before any connection is
  // tried.
  if (password == nullptr || login == nullptr) {
    throw std::runtime_error("VESK_BENCH_SQL_LOGIN and VESK_BENCH_SQL_PASSWORD must be set");
  }
  // The braces around the password let it contain characters such as a semicolon, which would
  // otherwise end the value.
  return std::string("Driver=") + VESK_TDSODBC_LIBRARY +
         ";Server=127.0.0.1;Port=" + std::to_string(port) +
         ";TDS_Version=7.4;ClientCharset=UTF-8;Database=" + database + ";UID=" + login + ";PWD={" +
         password + "};";
}

void OdbcClient::Check(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE handle, const char* what) {
  if (SQL_SUCCEEDED(rc)) return;
  std::string message = what;
  SQLCHAR state[6] = {}, text[1024] = {};
  SQLINTEGER native = 0;
  SQLSMALLINT length = 0;
  // Diagnostic records are numbered from 1, and one failure can leave several. Each is appended as
  // ": [state] text". RunClient searches this message for "deadlock victim", so the driver's text
  // has to stay in it.
  for (SQLSMALLINT i = 1;
       SQLGetDiagRec(type, handle, i, state, &native, text, sizeof text, &length) == SQL_SUCCESS;
       ++i) {
    message +=
        std::string(": [") + reinterpret_cast<char*>(state) + "] " + reinterpret_cast<char*>(text);
  }
  throw std::runtime_error(message);
}

OdbcClient::OdbcClient(const std::string& connection_string) {
  SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_);
  // The ODBC version has to be set before a connection handle can be allocated from the
  // environment.
  SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_);
  std::string text = connection_string;
  const SQLRETURN rc = SQLDriverConnect(dbc_, nullptr, reinterpret_cast<SQLCHAR*>(text.data()),
                                        static_cast<SQLSMALLINT>(text.size()), nullptr, 0, nullptr,
                                        SQL_DRIVER_NOPROMPT);
  // Clears this local copy, which holds the password, before Check gets a chance to throw.
  std::memset(text.data(), 0, text.size());
  Check(rc, SQL_HANDLE_DBC, dbc_, "connecting");
}

OdbcClient::~OdbcClient() {
  // ODBC requires this order: disconnect, then free the connection, then the environment it came
  // from.
  SQLDisconnect(dbc_);
  SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
  SQLFreeHandle(SQL_HANDLE_ENV, env_);
}

long OdbcClient::Run(const std::string& sql) {
  SQLHSTMT stmt = SQL_NULL_HANDLE;
  Check(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt), SQL_HANDLE_DBC, dbc_, "allocating");
  SQLSetStmtAttr(stmt, SQL_ATTR_QUERY_TIMEOUT,
                 reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(timeout_)), 0);
  long rows = 0;
  try {
    SQLRETURN rc =
        SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())), SQL_NTS);
    // ODBC 3 returns SQL_NO_DATA for an UPDATE or DELETE that matched no rows, which is not a
    // failure.
    if (rc != SQL_NO_DATA) Check(rc, SQL_HANDLE_STMT, stmt, sql.c_str());
    // Walks through every result, because an error in a later statement of a batch shows up only
    // when its result is reached. Results without columns, such as that of an INSERT, add nothing,
    // so Run returns 0 for them.
    do {
      SQLSMALLINT columns = 0;
      SQLNumResultCols(stmt, &columns);
      if (columns > 0) {
        while ((rc = SQLFetch(stmt)) != SQL_NO_DATA) {
          Check(rc, SQL_HANDLE_STMT, stmt, "fetching");
          ++rows;
        }
      }
      rc = SQLMoreResults(stmt);
      if (rc != SQL_NO_DATA) Check(rc, SQL_HANDLE_STMT, stmt, sql.c_str());
    } while (rc != SQL_NO_DATA);
  } catch (...) {
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    throw;
  }
  SQLFreeHandle(SQL_HANDLE_STMT, stmt);
  return rows;
}

// A query without rows throws, since Check does not count SQL_NO_DATA as success. A NULL in the
// first column comes back as 0.
long long OdbcClient::Scalar(const std::string& sql) {
  SQLHSTMT stmt = SQL_NULL_HANDLE;
  Check(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt), SQL_HANDLE_DBC, dbc_, "allocating");
  SQLBIGINT value = 0;
  SQLLEN indicator = 0;
  try {
    Check(SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())), SQL_NTS),
          SQL_HANDLE_STMT, stmt, sql.c_str());
    Check(SQLFetch(stmt), SQL_HANDLE_STMT, stmt, "fetching");
    Check(SQLGetData(stmt, 1, SQL_C_SBIGINT, &value, 0, &indicator), SQL_HANDLE_STMT, stmt,
          "reading");
  } catch (...) {
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    throw;
  }
  SQLFreeHandle(SQL_HANDLE_STMT, stmt);
  return indicator == SQL_NULL_DATA ? 0 : value;
}

// In ODBC, turning autocommit on commits a transaction that is still open, so work to be discarded
// must be rolled back first.
void OdbcClient::SetAutocommit(bool on) {
  Check(SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT,
                          reinterpret_cast<SQLPOINTER>(on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF),
                          SQL_IS_UINTEGER),
        SQL_HANDLE_DBC, dbc_, "autocommit");
}

void OdbcClient::Commit() {
  Check(SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_COMMIT), SQL_HANDLE_DBC, dbc_, "commit");
}

void OdbcClient::Rollback() {
  Check(SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_ROLLBACK), SQL_HANDLE_DBC, dbc_, "rollback");
}

// The statement keeps the addresses of id_, text_ and their lengths, so the object must stay where
// it is, and the client must outlive it. The bindings are made once and serve every Execute.
PreparedInsert::PreparedInsert(OdbcClient& client, const std::string& sql) {
  OdbcClient::Check(SQLAllocHandle(SQL_HANDLE_STMT, client.dbc(), &stmt_), SQL_HANDLE_DBC,
                    client.dbc(), "allocating");
  OdbcClient::Check(
      SQLPrepare(stmt_, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())), SQL_NTS),
      SQL_HANDLE_STMT, stmt_, "preparing");
  OdbcClient::Check(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 19, 0,
                                     &id_, sizeof id_, &id_length_),
                    SQL_HANDLE_STMT, stmt_, "binding");
  // The text is supplied as narrow characters and sent as a Unicode column value of up to 100
  // characters, matching the nvarchar(100) column it is used for.
  OdbcClient::Check(SQLBindParameter(stmt_, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_WVARCHAR, 100, 0,
                                     text_, sizeof text_, &text_length_),
                    SQL_HANDLE_STMT, stmt_, "binding");
}

PreparedInsert::~PreparedInsert() { SQLFreeHandle(SQL_HANDLE_STMT, stmt_); }

void PreparedInsert::Execute(long long id, const std::string& text) {
  id_ = id;
  // Text beyond 255 bytes is cut: a 300-byte string sends its first 255. The length is passed
  // explicitly, so no terminator is copied.
  text_length_ = static_cast<SQLLEN>(std::min(text.size(), sizeof text_ - 1));
  std::memcpy(text_, text.data(), static_cast<std::size_t>(text_length_));
  // The driver reads the bound members during this call, so they must be filled before it.
  SQLRETURN rc = SQLExecute(stmt_);
  OdbcClient::Check(rc, SQL_HANDLE_STMT, stmt_, "executing");
  // Consuming the remaining results reports late errors and leaves the statement ready to be
  // executed again.
  while ((rc = SQLMoreResults(stmt_)) != SQL_NO_DATA) {
    OdbcClient::Check(rc, SQL_HANDLE_STMT, stmt_, "executing");
  }
}

}  // namespace vesk::bench
