#pragma once

// A thin ODBC client for the benchmarks: one connection through the FreeTDS driver to a
// vesk-sqlserver on loopback, statements run directly or prepared, failures thrown with
// the driver's diagnostics.

#include <sql.h>
#include <sqlext.h>

#include <stdexcept>
#include <string>

namespace vesk::bench {

// Driver, server, port, TDS version and login; the password comes from
// VESK_BENCH_SQL_PASSWORD, never from a command line.
std::string ConnectionString(int port, const std::string& database);

class OdbcClient {
 public:
  explicit OdbcClient(const std::string& connection_string);
  ~OdbcClient();
  OdbcClient(const OdbcClient&) = delete;
  OdbcClient& operator=(const OdbcClient&) = delete;

  // Runs `sql`, fetches every row of every result; returns the rows fetched.
  long Run(const std::string& sql);
  // Runs `sql` and returns the first column of its first row as a whole number.
  long long Scalar(const std::string& sql);
  void SetAutocommit(bool on);
  void Commit();
  void Rollback();
  void SetTimeout(long seconds) { timeout_ = seconds; }

  SQLHDBC dbc() const { return dbc_; }
  // Throws with the diagnostics of `handle` unless `rc` is a success.
  static void Check(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE handle, const char* what);

 private:
  SQLHENV env_ = SQL_NULL_HANDLE;
  SQLHDBC dbc_ = SQL_NULL_HANDLE;
  long timeout_ = 60;
};

// A statement prepared once and executed with a whole number and a text bound.
class PreparedInsert {
 public:
  PreparedInsert(OdbcClient& client, const std::string& sql);
  ~PreparedInsert();
  PreparedInsert(const PreparedInsert&) = delete;
  PreparedInsert& operator=(const PreparedInsert&) = delete;
  void Execute(long long id, const std::string& text);

 private:
  SQLHSTMT stmt_ = SQL_NULL_HANDLE;
  SQLBIGINT id_ = 0;
  char text_[256] = {};
  SQLLEN id_length_ = sizeof(SQLBIGINT);
  SQLLEN text_length_ = 0;
};

}  // namespace vesk::bench
