#pragma once

// The connections to instances' catalogues (their master databases) that closed sessions
// left, kept for the next session of this process. A run opens each catalogue once, not
// once per connection it makes: every open costs the file's open, its schema read and, on
// the connection's first transaction, the look for a hot journal. A kept connection holds
// no lock and no transaction.

#include <optional>
#include <string>

#include "dataaccess/sqlserver/storage/sqlite_handle.h"
#include "env/file_identity.h"

namespace vesk::sqlserver {

struct CatalogConnection {
  SqliteDatabase db;
  std::optional<env::FileId> file;  // what the connection has open
};

// A connection to the catalogue `master`: a kept one while the path still names the file
// it has open (an instance made again in the same folder is another file), else a new one.
CatalogConnection TakeCatalogConnection(const std::string& master);

// Keeps `connection` for the next TakeCatalogConnection of `master`; one inside a
// transaction, or one too many, is closed instead.
void KeepCatalogConnection(const std::string& master, CatalogConnection connection);

}  // namespace vesk::sqlserver
