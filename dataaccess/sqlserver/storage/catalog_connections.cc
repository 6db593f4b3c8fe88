#include "dataaccess/sqlserver/storage/catalog_connections.h"

#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace vesk::sqlserver {

namespace {

constexpr int kCatalogBusyMs = 30000;
// More than the sessions of a run ever hold at once; a busy server opens the rest.
constexpr std::size_t kMaxKeptPerCatalog = 8;

struct Kept {
  std::mutex mutex;
  std::map<std::string, std::vector<CatalogConnection>> connections;
};

// Never destroyed: a connection closed by the exit handlers would reach the file layer
// after it is gone. Everything kept is reachable from here until the process ends.
Kept& KeptConnections() {
  static Kept* kept = new Kept;
  return *kept;
}

}  // namespace

CatalogConnection TakeCatalogConnection(const std::string& master) {
  Kept& kept = KeptConnections();
  for (;;) {
    CatalogConnection connection;
    {
      const std::lock_guard<std::mutex> lock(kept.mutex);
      const auto it = kept.connections.find(master);
      if (it == kept.connections.end() || it->second.empty()) break;
      connection = std::move(it->second.back());
      it->second.pop_back();
    }
    // While the connection holds the file open, no other file can have its identity.
    if (connection.file && connection.file == env::IdOf(master)) return connection;
  }
  CatalogConnection connection;
  connection.db = SqliteDatabase::Open(master, SQLITE_OPEN_READWRITE);
  sqlite3_busy_timeout(connection.db.get(), kCatalogBusyMs);
  connection.file = env::IdOf(master);
  return connection;
}

void KeepCatalogConnection(const std::string& master, CatalogConnection connection) {
  if (!connection.db || sqlite3_get_autocommit(connection.db.get()) == 0) return;
  Kept& kept = KeptConnections();
  const std::lock_guard<std::mutex> lock(kept.mutex);
  std::vector<CatalogConnection>& list = kept.connections[master];
  if (list.size() < kMaxKeptPerCatalog) list.push_back(std::move(connection));
}

}  // namespace vesk::sqlserver
