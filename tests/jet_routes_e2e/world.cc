/*
 * Gives the end-to-end tests their own folders and runs two programs on them: veskdb, which makes
 * and reads the Jet files and SQL Server databases, and vesk-restore, the program under test. The
 * constructor lays out the folders and Env describes them to both programs. The Jet and SQL
 * helpers throw when veskdb fails, while Restore hands back the result whatever the exit code, so
 * that a test can expect a failure. The SQL helpers need the instance that CreateSqlServerDatabase
 * makes.
 */
#include "tests/jet_routes_e2e/world.h"

#include <filesystem>
#include <sstream>
#include <stdexcept>

namespace vesk::test_support {

namespace {

// Lets tests compare whole outputs using \n alone; a \r inside a value is dropped as well.
std::string WithoutCarriageReturns(std::string text) {
  std::erase(text, '\r');
  return text;
}

std::string Joined(const std::vector<std::string>& args) {
  std::string text;
  for (const std::string& a : args) text += " " + a;
  return text;
}

}  // namespace

World::World(const std::string& data_folder) {
  // The closing slash matters: file names and tmpdb/ are appended to these paths as plain text.
  data_path_ = tmp_ / (data_folder + "/");
  staging_root_ = tmp_ / "root/";
  staging_ = staging_root_ + "tmpdb/";
  instances_ = tmp_ / "instances";
  std::filesystem::create_directories(data_path_);
  std::filesystem::create_directories(staging_);
  std::filesystem::create_directories(instances_);
}

std::map<std::string, std::string> World::Env() const {
  return {{"VESK_STAGING_ROOT", staging_root_},
          {"VESK_INSTANCES", instances_},
          {"VESK_DATA_PASSWORD", kDataPassword},
          {"VESK_OLEDB_PROVIDERS", "MSOLEDBSQL,sqloledb"},
          // No dialog: the message goes to standard error only.
          {"DISPLAY", ""},
          {"WAYLAND_DISPLAY", ""}};
}

RunResult World::Veskdb(const std::vector<std::string>& args) const {
  return RunProgram(VeskdbBinary(), args, Env());
}

std::string World::VeskdbChecked(const std::vector<std::string>& args) const {
  const RunResult r = Veskdb(args);
  if (r.exit_code != 0) {
    throw std::runtime_error("veskdb" + Joined(args) + " failed (" + std::to_string(r.exit_code) +
                             "): " + r.err + r.out);
  }
  return WithoutCarriageReturns(r.out);
}

namespace {
// Passes the name of the variable that Env sets, not the password, which therefore also stays out
// of the arguments quoted in VeskdbChecked's error.
std::vector<std::string> JetArgs(const char* command, const std::string& file, bool password) {
  std::vector<std::string> args{"jet", command, file};
  if (password) {
    args.push_back("--password-env");
    args.push_back("VESK_DATA_PASSWORD");
  }
  return args;
}
}  // namespace

void World::JetCreate(const std::string& file, bool password) const {
  VeskdbChecked(JetArgs("create", file, password));
}

void World::JetExec(const std::string& file, const std::string& sql, bool password) const {
  auto args = JetArgs("exec", file, password);
  args.push_back(sql);
  VeskdbChecked(args);
}

std::string World::JetQuery(const std::string& file, const std::string& sql, bool password) const {
  auto args = JetArgs("query", file, password);
  args.push_back(sql);
  return VeskdbChecked(args);
}

std::vector<std::string> World::JetTables(const std::string& file, bool password) const {
  std::istringstream lines(VeskdbChecked(JetArgs("tables", file, password)));
  std::vector<std::string> names;
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty()) names.push_back(line);
  }
  return names;
}

void World::CreateSqlServerDatabase() const {
  VeskdbChecked({"sql", "instance-create", "QUIRNA"});
  std::string data = data_path_;
  std::string quoted;
  // The path goes into N'...' literals, where a quote must be doubled: O'Brien's data becomes
  // O''Brien''s data.
  for (const char c : data) {
    quoted += c;
    if (c == '\'') quoted += '\'';
  }
  // Run in master, because Vesk does not exist yet.
  SqlExec("CREATE DATABASE [Vesk] ON (NAME=Vesk, FILENAME=N'" + quoted +
              "Vesk.mdf') LOG ON (NAME=Vesk_log, FILENAME=N'" + quoted + "Vesk_log.ldf')",
          "master");
}

void World::SqlExec(const std::string& sql, const std::string& database) const {
  VeskdbChecked({"sql", "-S", ".\\QUIRNA", "-d", database, "-Q", sql});
}

std::string World::SqlQuery(const std::string& sql, const std::string& database) const {
  return VeskdbChecked({"sql", "-S", ".\\QUIRNA", "-d", database, "-Q", sql});
}

RunResult World::Restore(const std::map<std::string, std::string>& env) const {
  auto merged = Env();
  // The caller's entries win over those of Env.
  for (const auto& [key, value] : env) merged[key] = value;
  return RunProgram(VeskRestoreBinary(), {data_path_}, merged);
}

}  // namespace vesk::test_support
