/*
 * Builds a folder tree for a test, through scripts/make-world or as bare folders, and at once
 * copies it to a sibling folder from which Reset puts it back. The Jet and SQL helpers only
 * assemble arguments and go through Veskdb, which turns a nonzero exit code into an exception,
 * while Restore and RestoreFaulty return the result for the test to judge. The child programs find
 * the tree through the settings that Env makes. An object holds only its options and three paths,
 * so its methods are const even where they change files.
 */
#include "tests/proof_support/world.h"

#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <stdexcept>

namespace vesk::proof {

namespace fs = std::filesystem;

namespace {

// A new folder for a world: on a RAM file system when asked and there is a usable one,
// else in the usual temporary folder.
std::string WorldBase(bool in_memory) {
  std::string pattern;
  if (in_memory && access("/dev/shm", W_OK) == 0) {
    pattern = "/dev/shm/vesk-world-XXXXXX";
    // mkdtemp writes the chosen name over the X's in `pattern` itself, so `pattern` is then the
    // path. A failure here falls through to the temporary folder; only a failure there throws.
    if (mkdtemp(pattern.data()) != nullptr) return pattern;
  }
  pattern = (fs::temp_directory_path() / "vesk-world-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

// Tests may take write permission away; gives it back so that the tree can go.
void RemoveTree(const std::string& root) {
  // Errors land in `ec` and are ignored, because the destructor calls this and an exception
  // leaving a destructor would end the test program.
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // A folder is visited before the iterator opens it, so the permissions added here let the next
    // increment descend into it.
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(root, ec);
}

std::string WithoutCarriageReturns(std::string text) {
  std::erase(text, '\r');
  return text;
}

std::vector<std::string> JetArgs(const char* command, const std::string& file, bool password) {
  std::vector<std::string> args{"jet", command, file};
  // Only the variable's name goes on the command line; Env supplies its value. Callers append
  // their SQL or further options after these.
  if (password) {
    args.push_back("--password-env");
    args.push_back("VESK_DATA_PASSWORD");
  }
  return args;
}

// `text` with each `quote` doubled, as T-SQL writes it inside quotes or brackets.
std::string Doubled(const std::string& text, char quote) {
  // With '\'' as `quote`, it's becomes it''s; with ']', a]b becomes a]]b.
  std::string out;
  for (const char c : text) {
    out += c;
    if (c == quote) out += quote;
  }
  return out;
}

WorldOptions EmptyWorld(const std::string& data_folder) {
  WorldOptions options;
  options.complete = false;
  options.password = World::kDataPassword;
  options.data_folder = data_folder;
  return options;
}

}  // namespace

std::string FaultyBinary() { return VESK_RESTORE_FAULTY_BINARY; }

void CopyTree(const std::string& from, const std::string& to) {
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
}

World::World(const std::string& data_folder) : World(EmptyWorld(data_folder)) {}

// Each path is built from the member before it, so the order of the fields in the class matters. A
// base of /tmp/b gives /tmp/b/world and /tmp/b/pristine.
World::World(WorldOptions options)
    : options_(std::move(options)),
      base_(options_.base.empty() ? WorldBase(options_.complete) : options_.base),
      root_(base_ + "/world"),
      pristine_(base_ + "/pristine") {
  if (options_.complete && options_.staging_root != WorldOptions{}.staging_root) {
    throw std::invalid_argument("a complete world stages its files under root/");
  }
  if (options_.complete) {
    const test_support::RunResult r = test_support::RunProgram(
        "/bin/bash", {VESK_SOURCE_DIR "/scripts/make-world", root_, std::to_string(options_.rows)},
        {{"VESKDB", test_support::VeskdbBinary()},
         {"VESK_DATA_PASSWORD", options_.password},
         {"VESK_WORLD_DATA_FOLDER", options_.data_folder},
         {"VESK_WORLD_HOSTILE_NAMES", options_.hostile_names ? "1" : ""}});
    if (r.exit_code != 0) {
      throw std::runtime_error("make-world failed (" + std::to_string(r.exit_code) + "): " + r.err);
    }
  } else {
    fs::create_directories(Data());
    fs::create_directories(Staged());
    fs::create_directories(Instances());
  }
  // Taken before a test can touch the world, so whatever a test adds later, tables in an empty
  // world included, is gone after Reset.
  CopyTree(root_, pristine_);
}

World::~World() {
  // A folder the caller supplied stays, along with anything else in it; only the two trees made
  // here go.
  if (options_.base.empty()) {
    RemoveTree(base_);
  } else {
    RemoveTree(root_);
    RemoveTree(pristine_);
  }
}

void World::Reset() const {
  // The old tree has to go first: CopyTree does not overwrite, so a file still there would make it
  // throw, and files a test added would survive.
  RemoveTree(root_);
  CopyTree(pristine_, root_);
}

std::string World::Data(const std::string& name) const {
  return root_ + "/" + options_.data_folder + "/" + name;
}
std::string World::StagingRoot() const { return root_ + "/" + options_.staging_root + "/"; }
std::string World::Staged(const std::string& name) const { return StagingRoot() + "tmpdb/" + name; }

std::map<std::string, std::string> World::Env(
    const std::map<std::string, std::string>& extra) const {
  std::map<std::string, std::string> env{{"VESK_STAGING_ROOT", StagingRoot()},
                                         {"VESK_INSTANCES", Instances()},
                                         {"VESK_DATA_PASSWORD", options_.password},
                                         {"VESK_OLEDB_PROVIDERS", ""},
                                         // No dialog: the message goes to standard error only.
                                         {"DISPLAY", ""},
                                         {"WAYLAND_DISPLAY", ""}};
  // Assignment lets the test's value win; insert would keep the default already in the map.
  for (const auto& [key, value] : extra) env[key] = value;
  return env;
}

test_support::RunResult World::Restore(const std::map<std::string, std::string>& extra) const {
  return test_support::RunProgram(test_support::VeskRestoreBinary(), {Data()}, Env(extra));
}

test_support::RunResult World::RestoreFaulty(
    const std::map<std::string, std::string>& extra) const {
  return test_support::RunProgram(FaultyBinary(), {Data()}, Env(extra));
}

std::string World::Veskdb(const std::vector<std::string>& args) const {
  const test_support::RunResult r =
      test_support::RunProgram(test_support::VeskdbBinary(), args, Env());
  if (r.exit_code != 0) {
    std::string joined;
    for (const auto& a : args) joined += " " + a;
    throw std::runtime_error("veskdb" + joined + " failed (" + std::to_string(r.exit_code) +
                             "): " + r.err + r.out);
  }
  return r.out;
}

void World::JetCreate(const std::string& file, bool password) const {
  Veskdb(JetArgs("create", file, password));
}

void World::JetExec(const std::string& file, const std::string& sql, bool password) const {
  auto args = JetArgs("exec", file, password);
  args.push_back(sql);
  Veskdb(args);
}

std::string World::JetQuery(const std::string& file, const std::string& sql, bool password) const {
  auto args = JetArgs("query", file, password);
  args.push_back(sql);
  return WithoutCarriageReturns(Veskdb(args));
}

std::vector<std::string> World::JetTables(const std::string& file, bool password) const {
  std::vector<std::string> args = JetArgs("schema", file, password);
  args.push_back("--system");
  // Carriage returns go before the split, since getline removes only the '\n' and would leave them
  // at the end of each entry.
  std::istringstream lines(WithoutCarriageReturns(Veskdb(args)));
  std::vector<std::string> names;
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty()) names.push_back(line);
  }
  return names;
}

void World::CreateSqlServerDatabase() const {
  // The instance comes first because the CREATE DATABASE statement is sent to it.
  CreateSqlServerInstance();
  CreateSqlServerDatabase("Vesk");
}

void World::CreateSqlServerInstance() const { Veskdb({"sql", "instance-create", "QUIRNA"}); }

void World::CreateSqlServerDatabase(const std::string& name, const std::string& folder) const {
  const std::string where = folder.empty() ? Data() : folder;
  fs::create_directories(where);
  const std::string file = Doubled(where + name, '\'');
  // The name stands in brackets and the path in quotes, so each is doubled for its own delimiter:
  // a]b in /d/ gives [a]]b] and N'/d/a]b.mdf'. The statement runs in master because the new
  // database cannot be connected to yet.
  SqlExec("CREATE DATABASE [" + Doubled(name, ']') + "] ON (NAME=Vesk, FILENAME=N'" + file +
              ".mdf') LOG ON (NAME=Vesk_log, FILENAME=N'" + file + "_log.ldf')",
          "master");
}

void World::SqlExec(const std::string& sql, const std::string& database) const {
  // Each call is a process of its own, so session state such as a USE or a temporary table does
  // not reach the next call.
  Veskdb({"sql", "-S", ".\\QUIRNA", "-d", database, "-Q", sql});
}

std::string World::SqlQuery(const std::string& sql, const std::string& database) const {
  return WithoutCarriageReturns(
      Veskdb({"sql", "--csv", "-S", ".\\QUIRNA", "-d", database, "-Q", sql}));
}

}  // namespace vesk::proof
