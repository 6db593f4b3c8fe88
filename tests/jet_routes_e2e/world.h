#pragma once

// A world for the end-to-end runs of the Jet routes, made in a temporary folder with the
// built veskdb: a data folder with its live files, a staging root with tmpdb/, and a
// stand-in SQL Server instance folder. Every veskdb call that fails throws with its
// output, so a broken fixture fails the test that made it.

#include <map>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace vesk::test_support {

class World {
 public:
  // `data_folder` is created below the temporary folder; it may hold blanks and quotes.
  explicit World(const std::string& data_folder = "data");

  std::string DataPath() const { return data_path_; }  // ends with '/'
  std::string Live(const std::string& name) const { return data_path_ + name; }
  std::string Staged(const std::string& name) const { return staging_ + name; }

  // The password of the Jet data database, as VESK_DATA_PASSWORD gives it to the run.
  static constexpr const char* kDataPassword = "s3cret pass";

  // Jet stand-in files. `password` protects (or opens) the file with kDataPassword.
  void JetCreate(const std::string& file, bool password = false) const;
  // One or more statements separated by ';'.
  void JetExec(const std::string& file, const std::string& sql, bool password = false) const;
  // CSV with a header line, '\n' line ends.
  std::string JetQuery(const std::string& file, const std::string& sql,
                       bool password = false) const;
  std::vector<std::string> JetTables(const std::string& file, bool password = false) const;

  // The instance QUIRNA and the database Vesk, its files in the data folder.
  void CreateSqlServerDatabase() const;
  void SqlExec(const std::string& sql, const std::string& database = "Vesk") const;
  std::string SqlQuery(const std::string& sql, const std::string& database = "Vesk") const;

  // Runs vesk-restore on the data folder; `env` is laid over the world's settings.
  RunResult Restore(const std::map<std::string, std::string>& env = {}) const;

 private:
  std::map<std::string, std::string> Env() const;
  RunResult Veskdb(const std::vector<std::string>& args) const;
  std::string VeskdbChecked(const std::vector<std::string>& args) const;

  TempDir tmp_;
  std::string data_path_;
  std::string staging_root_;
  std::string staging_;
  std::string instances_;
};

}  // namespace vesk::test_support
