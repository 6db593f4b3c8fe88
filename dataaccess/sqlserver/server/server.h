#pragma once

#include <memory>
#include <string>
#include <vector>

#include "dataaccess/ado.h"

namespace vesk::sqlserver {

struct ServerOptions {
  // Folder that holds one folder per named instance.
  std::string instances_folder = "/var/lib/vesk/instances";
  // The OLE DB providers installed on this machine.
  std::vector<std::string> providers = {"MSOLEDBSQL", "sqloledb"};

  // VESK_INSTANCES and VESK_OLEDB_PROVIDERS (comma-separated), where set.
  static ServerOptions FromEnvironment();
};

// A new, closed connection to the SQL Server stand-in.
std::unique_ptr<ado::Connection> CreateConnection(const ServerOptions& options);

}  // namespace vesk::sqlserver
