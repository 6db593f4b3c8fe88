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
  // Where set, a file below a read-only folder is not read in place: a private snapshot
  // of it is taken in this folder when it is opened, and read instead, so that another
  // program changing the file meanwhile cannot give a statement a mix of two versions.
  // The snapshot goes when the file is closed (or with the next run, when killed).
  std::string snapshot_folder;
};

// The options of a restore run: the staging folder below `staging_root` is read-only, and
// its files are read from snapshots in the data folder.
EngineOptions RunOptions(const std::string& staging_root, const std::string& data_folder);

// The Jet stand-in engine: each database file is a SQLite database.
std::unique_ptr<dao::DBEngine> CreateEngine(EngineOptions options = {});

// Makes a new, empty Jet stand-in database at `path`, with a database password when
// `password` is not empty. An existing file is never overwritten (3204).
void CreateDatabase(const std::string& path, const std::string& password);

}  // namespace vesk::jet
