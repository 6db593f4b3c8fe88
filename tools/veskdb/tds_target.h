#pragma once

// veskdb sql's statements sent to a server over TDS (vesk-sqlserver, or any SQL Server),
// through the FreeTDS ODBC driver. Results come back as the in-process instance gives
// them, so that both print the same; failures carry the server's message number.

#include <sql.h>

#include <string>
#include <string_view>
#include <vector>

#include "tools/veskdb/sql_batch.h"

namespace vesk::veskdb {

struct TdsLogin {
  std::string host;
  int port = 1433;
  std::string database;
  std::string login;     // empty: a trusted connection
  std::string password;  // wiped once the connection is made
  long timeout_seconds = 0;
};

class TdsTarget final : public StatementTarget {
 public:
  // Connects; throws vesk::Error with the server's message and number (18456 for a
  // refused login, without the reason, which only the server's log has).
  explicit TdsTarget(TdsLogin login);
  ~TdsTarget() override;
  TdsTarget(const TdsTarget&) = delete;
  TdsTarget& operator=(const TdsTarget&) = delete;

  void Run(const sqlserver::Statement& statement, std::string_view text,
           std::vector<sqlserver::ResultSet>& results) override;
  bool RunUnparsed(std::string_view text, std::vector<sqlserver::ResultSet>& results) override;
  bool RollBackOpenTransaction() override;

  // The whole text as one batch; every result set in order. Throws the first error.
  void Execute(std::string_view text, std::vector<sqlserver::ResultSet>& results);

 private:
  SQLHENV env_ = SQL_NULL_HANDLE;
  SQLHDBC dbc_ = SQL_NULL_HANDLE;
  bool connected_ = false;
  long timeout_seconds_ = 0;
};

}  // namespace vesk::veskdb
