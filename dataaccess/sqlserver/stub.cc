// Placeholder until the SQL Server stand-in lands.
#include <cstdlib>

#include "dataaccess/sqlserver/server.h"
#include "platform/error.h"

namespace vesk::sqlserver {

ServerOptions ServerOptions::FromEnvironment() { return ServerOptions{}; }

std::unique_ptr<ado::Connection> CreateConnection(const ServerOptions&) {
  throw Error(3706, "The SQL Server stand-in is not built yet.");
}

}  // namespace vesk::sqlserver
