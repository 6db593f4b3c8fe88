#pragma once

// The complete world of scripts/make-world (every live file, the stand-in instance with
// Vesk and Veskback, all four staged files, every table rule), made once per test
// program and put back before each case.
//
// The stand-in instance records its database files by absolute path, so a world cannot
// be copied elsewhere: it is built in one folder and restored into that same folder from
// a pristine copy beside it. Worlds live on a RAM file system where there is one: what
// the tests look at is what a killed process leaves behind, which is the same on any
// file system, and flushing to a disk would only make them slow.

#include <map>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace vesk::proof {

struct WorldOptions {
  int rows = 200;        // rows of each big table
  std::string password;  // of the Jet data database; "" for none
  std::string data_folder = "data";
  bool hostile_names = false;  // tables and columns named to trip statements up
};

class World {
 public:
  explicit World(WorldOptions options);
  ~World();
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  // Puts the world back as it was built.
  void Reset() const;

  std::string Root() const { return root_; }               // no trailing '/'
  std::string Data(const std::string& name = "") const;    // the data folder, with '/'
  std::string Staged(const std::string& name = "") const;  // tmpdb/, with '/'
  std::string Instances() const { return root_ + "/instances"; }
  std::string Catalogue() const { return Instances() + "/QUIRNA/master.mdf"; }
  const std::string& password() const { return options_.password; }

  // The settings of a run in this world; `extra` is laid over them (an empty value
  // removes a setting).
  std::map<std::string, std::string> Env(
      const std::map<std::string, std::string>& extra = {}) const;

  // vesk-restore (or the test-only faulty one) on the world's data folder.
  test_support::RunResult Restore(const std::map<std::string, std::string>& extra = {}) const;
  test_support::RunResult RestoreFaulty(const std::map<std::string, std::string>& extra) const;
  // veskdb with the world's settings; throws when it fails.
  std::string Veskdb(const std::vector<std::string>& args) const;

 private:
  WorldOptions options_;
  std::string base_;  // holds the world and its pristine copy
  std::string root_;
  std::string pristine_;
};

// The test-only vesk-restore with kill and failure points.
std::string FaultyBinary();

// Copies a folder tree, keeping symbolic links as links.
void CopyTree(const std::string& from, const std::string& to);

}  // namespace vesk::proof
