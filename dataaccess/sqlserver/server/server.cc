/*
 * Builds the server options from the environment, keeping the struct's defaults for what is not
 * set, and makes unopened connections from them.
 */
#include "dataaccess/sqlserver/server/server.h"

#include <cstdlib>
#include <sstream>

#include "dataaccess/sqlserver/connection.h"

namespace vesk::sqlserver {

ServerOptions ServerOptions::FromEnvironment() {
  ServerOptions options;
  if (const char* folder = std::getenv("VESK_INSTANCES"); folder != nullptr && *folder != '\0') {
    options.instances_folder = folder;
  }
  if (const char* list = std::getenv("VESK_OLEDB_PROVIDERS"); list != nullptr) {
    // A list that is set replaces the defaults whole, so a blank one leaves no providers.
    options.providers.clear();
    std::stringstream items(list);
    std::string item;
    while (std::getline(items, item, ',')) {
      // Blanks are trimmed and blank items dropped: "a, ,b" gives "a" and "b".
      const std::size_t first = item.find_first_not_of(" \t");
      if (first == std::string::npos) continue;
      const std::size_t last = item.find_last_not_of(" \t");
      options.providers.push_back(item.substr(first, last - first + 1));
    }
  }
  return options;
}

std::unique_ptr<ado::Connection> CreateConnection(const ServerOptions& options) {
  return std::make_unique<SqlConnection>(options);
}

}  // namespace vesk::sqlserver
