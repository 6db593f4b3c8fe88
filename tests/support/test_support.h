#pragma once

// Helpers for the end-to-end tests: a temporary folder, files in it, and runs of the
// built binaries with an environment of the test's choosing.

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace vesk::test_support {

// Paths of the built binaries.
std::string VeskRestoreBinary();
std::string VeskdbBinary();

// A fresh folder that is removed, with all it holds, when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // path() / relative, as a string; a trailing '/' in `relative` is kept.
  std::string operator/(const std::string& relative) const;

 private:
  std::filesystem::path path_;
};

struct RunResult {
  int exit_code = -1;  // the exit status, or 128 + signal number
  std::string out;
  std::string err;
};

// Runs `binary` with `args` and the current environment overlaid by `env` (an empty value
// removes the variable). No shell is involved. Standard input is empty, or the file
// `stdin_path`.
RunResult RunProgram(const std::string& binary, const std::vector<std::string>& args,
                     const std::map<std::string, std::string>& env = {},
                     const std::string& stdin_path = "/dev/null");

void WriteFile(const std::string& path, const std::string& content);
std::string ReadFile(const std::string& path);
bool Exists(const std::string& path);

}  // namespace vesk::test_support
