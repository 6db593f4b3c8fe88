#include "tests/proof_support/world.h"

#include <unistd.h>

#include <filesystem>
#include <stdexcept>

namespace vesk::proof {

namespace fs = std::filesystem;

namespace {

// A RAM file system when there is a usable one, else the usual temporary folder.
std::string WorldBase() {
  std::string pattern;
  if (access("/dev/shm", W_OK) == 0) {
    pattern = "/dev/shm/vesk-world-XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) return pattern;
  }
  pattern = (fs::temp_directory_path() / "vesk-world-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

}  // namespace

std::string FaultyBinary() { return VESK_RESTORE_FAULTY_BINARY; }

void CopyTree(const std::string& from, const std::string& to) {
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
}

World::World(WorldOptions options)
    : options_(std::move(options)),
      base_(WorldBase()),
      root_(base_ + "/world"),
      pristine_(base_ + "/pristine") {
  const test_support::RunResult r = test_support::RunProgram(
      "/bin/bash", {VESK_SOURCE_DIR "/scripts/make-world", root_, std::to_string(options_.rows)},
      {{"VESKDB", test_support::VeskdbBinary()},
       {"VESK_DATA_PASSWORD", options_.password},
       {"VESK_WORLD_DATA_FOLDER", options_.data_folder},
       {"VESK_WORLD_HOSTILE_NAMES", options_.hostile_names ? "1" : ""}});
  if (r.exit_code != 0) {
    throw std::runtime_error("make-world failed (" + std::to_string(r.exit_code) + "): " + r.err);
  }
  CopyTree(root_, pristine_);
}

World::~World() {
  std::error_code ec;
  fs::remove_all(base_, ec);
}

void World::Reset() const {
  // Tests may take write permission away; give it back so that the world can go.
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root_, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(root_);
  CopyTree(pristine_, root_);
}

std::string World::Data(const std::string& name) const {
  return root_ + "/" + options_.data_folder + "/" + name;
}
std::string World::Staged(const std::string& name) const { return root_ + "/root/tmpdb/" + name; }

std::map<std::string, std::string> World::Env(
    const std::map<std::string, std::string>& extra) const {
  std::map<std::string, std::string> env{{"VESK_STAGING_ROOT", root_ + "/root/"},
                                         {"VESK_INSTANCES", Instances()},
                                         {"VESK_DATA_PASSWORD", options_.password},
                                         {"VESK_OLEDB_PROVIDERS", ""},
                                         {"DISPLAY", ""},
                                         {"WAYLAND_DISPLAY", ""}};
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
    throw std::runtime_error("veskdb" + joined + " failed: " + r.err + r.out);
  }
  return r.out;
}

}  // namespace vesk::proof
