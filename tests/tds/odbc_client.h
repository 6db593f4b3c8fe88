#pragma once

// A connection through the real FreeTDS ODBC driver, registered in a private odbcinst.ini
// in the test's folder (ODBCSYSINI), so that nothing of the machine's ODBC set-up counts.

#include <sql.h>
#include <sqlext.h>

#include <string>

namespace vesk::test_support {

// Points unixODBC at `folder`, writing odbcinst.ini (FreeTDS) and an empty odbc.ini there.
void UsePrivateOdbcConfig(const std::string& folder);

class OdbcClient {
 public:
  // `extra`: further keywords of the connection string, each ended by ';'.
  OdbcClient(int port, const std::string& database, const std::string& user,
             const std::string& password, const std::string& extra = "");
  ~OdbcClient();
  OdbcClient(const OdbcClient&) = delete;
  OdbcClient& operator=(const OdbcClient&) = delete;

  bool connected() const { return connected_; }
  SQLHDBC dbc() const { return dbc_; }
  SQLHSTMT stmt() const { return stmt_; }

  // Runs a statement and closes its cursor; true when it succeeded.
  bool Exec(const std::string& sql);
  // "SQLSTATE native text" of every diagnostic of the statement, or of the connection.
  std::string StatementDiagnostics() const;
  std::string ConnectionDiagnostics() const;
  // Rows of a query as "a,b;c,d;" read as text.
  std::string Query(const std::string& sql);
  void Disconnect();

  static SQLCHAR* Chars(const std::string& s) {
    return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s.c_str()));
  }

 private:
  SQLHENV env_ = nullptr;
  SQLHDBC dbc_ = nullptr;
  SQLHSTMT stmt_ = nullptr;
  bool connected_ = false;
  std::string saved_;  // the diagnostics of the last Exec, which closing its cursor clears
};

}  // namespace vesk::test_support
