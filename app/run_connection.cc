/*
 * Chooses from the environment whether SQL Server connections go through ODBC or the in-process
 * server, and makes them closed.
 */
#include "app/run_connection.h"

#include <exception>

#include "dataaccess/odbc/odbc.h"
#include "dataaccess/sqlserver/server/server.h"

namespace vesk::app {

std::unique_ptr<ado::Connection> NewRunConnection() {
  if (odbc::UseOdbcFromEnvironment()) {
    // Read once, at the first ODBC connection; later ones share these settings.
    static const auto settings = odbc::OdbcSettings::FromEnvironment();
    return odbc::CreateConnection(settings);
  }
  static const auto options = sqlserver::ServerOptions::FromEnvironment();
  return sqlserver::CreateConnection(options);
}

bool RunConnectsThroughOdbc() {
  try {
    return odbc::UseOdbcFromEnvironment();
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace vesk::app
