#pragma once

#include <memory>
#include <string>
#include <vector>

#include "dataaccess/dao.h"

namespace vesk::jet {

struct EngineOptions {
  // Files below these folders are opened read-only whatever the caller asks, and
  // nothing is ever written beside them.
  std::vector<std::string> read_only_folders;
};

// The Jet stand-in engine: each database file is a SQLite database.
std::unique_ptr<dao::DBEngine> CreateEngine(EngineOptions options = {});

// Makes a new, empty Jet stand-in database at `path`, with a database password when
// `password` is not empty. An existing file is never overwritten (3204).
void CreateDatabase(const std::string& path, const std::string& password);

}  // namespace vesk::jet
