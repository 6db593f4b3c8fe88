#pragma once

// The world every end-to-end test runs vesk-restore in: a data folder with its live files,
// a staging root with tmpdb/, and a stand-in SQL Server instance folder, made in a
// temporary folder with the built veskdb. Either complete (everything scripts/make-world
// makes: every live file, the instance with Vesk and Veskback, all four staged files,
// every table rule) or empty (the folders only, filled by the test with the Jet* and Sql*
// helpers). Every veskdb call that fails throws with its output, so a broken fixture fails
// the test that made it.
//
// The stand-in instance records its database files by absolute path, so a world cannot
// be copied elsewhere: it is built in one folder and put back into that same folder from
// a pristine copy beside it. Complete worlds live on a RAM file system where there is
// one: what the tests look at is what a killed process leaves behind, which is the same
// on any file system, and flushing to a disk would only make them slow.

#include <map>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace vesk::proof {

struct WorldOptions {
  bool complete = true;              // false: the folders only
  int rows = 200;                    // rows of each big table
  std::string password;              // of the Jet data database; "" for none
  std::string data_folder = "data";  // may hold blanks and quotes
  // The staging root, beside the data folder; may hold blanks and quotes. Only an empty
  // world may move it: scripts/make-world stages its files under root/.
  std::string staging_root = "root";
  bool hostile_names = false;  // tables and columns named to trip statements up
  std::string base;            // an existing, empty folder to make the world in
};

class World {
 public:
  // The data password of an empty world, as VESK_DATA_PASSWORD gives it to the run.
  static constexpr const char* kDataPassword = "s3cret pass";

  // An empty world with the data password kDataPassword.
  World() : World(std::string("data")) {}
  explicit World(const std::string& data_folder);
  explicit World(WorldOptions options);
  ~World();
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  // Puts the world back as it was built.
  void Reset() const;

  std::string Root() const { return root_; }               // no trailing '/'
  std::string Data(const std::string& name = "") const;    // the data folder, with '/'
  std::string Staged(const std::string& name = "") const;  // tmpdb/, with '/'
  std::string StagingRoot() const;                         // with '/'
  std::string Instances() const { return root_ + "/instances"; }
  std::string Catalogue() const { return Instances() + "/QUIRNA/master.mdf"; }
  const std::string& password() const { return options_.password; }
  // The names the empty world's tests use.
  std::string Live(const std::string& name) const { return Data(name); }

  // The settings of a run in this world; `extra` is laid over them (an empty value
  // removes a setting).
  std::map<std::string, std::string> Env(
      const std::map<std::string, std::string>& extra = {}) const;

  // vesk-restore (or the test-only faulty one) on the world's data folder.
  test_support::RunResult Restore(const std::map<std::string, std::string>& extra = {}) const;
  test_support::RunResult RestoreFaulty(const std::map<std::string, std::string>& extra) const;
  // veskdb with the world's settings; throws when it fails.
  std::string Veskdb(const std::vector<std::string>& args) const;

  // Jet stand-in files. `password` protects (or opens) the file with the world's data
  // password.
  void JetCreate(const std::string& file, bool password = false) const;
  // One or more statements separated by ';'.
  void JetExec(const std::string& file, const std::string& sql, bool password = false) const;
  // CSV with a header line, '\n' line ends.
  std::string JetQuery(const std::string& file, const std::string& sql,
                       bool password = false) const;
  // Each table, the engine's own included, as the DDL that makes it: one a line.
  std::vector<std::string> JetTables(const std::string& file, bool password = false) const;

  // The instance QUIRNA and the database Vesk, its files in the data folder (an empty
  // world has neither).
  void CreateSqlServerDatabase() const;
  // The two steps of it, for worlds that need other databases: the instance QUIRNA, and a
  // database NAME with its files NAME.mdf and NAME_log.ldf in `folder` (ending with '/'; the data
  // folder when empty; made when missing). Every such database has the logical file names of Vesk,
  // so that a backup of any of them restores as the route restores Vesk.bak.
  void CreateSqlServerInstance() const;
  void CreateSqlServerDatabase(const std::string& name, const std::string& folder = "") const;
  void SqlExec(const std::string& sql, const std::string& database = "Vesk") const;
  // CSV with a header line, '\n' line ends.
  std::string SqlQuery(const std::string& sql, const std::string& database = "Vesk") const;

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
