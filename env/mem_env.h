#pragma once

// A file layer held in memory, for unit tests of code above the layer (the platform's copy
// and delete, temporaries, the atomic replace, the clean-up of what a killed run left):
// no folder to make and remove, and situations that need a second process on real files
// (a lock another program holds) set up with one call.
//
// It behaves as the POSIX layer does for a process running as root: permission bits are
// kept and reported but never refuse a call, so the program's own read-only rule is what
// a test sees. Paths are taken from "/" whether they begin with '/' or not; symbolic and
// hard links, file identity, modes, owners, times, extended attributes, flock locks
// between open files and record locks of "another process" are modelled. Everything is
// guarded by one mutex, so SQLite's threads may use it too.

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "env/env.h"

namespace vesk::env {

class MemEnv : public Env {
 public:
  MemEnv();
  ~MemEnv() override;
  MemEnv(const MemEnv&) = delete;
  MemEnv& operator=(const MemEnv&) = delete;

  // Setting up a test's world. Each throws OsError as the layer's calls do.

  // Makes the folder and every missing folder above it (mode 0755).
  void MakeFolders(const std::string& path);
  // Creates or replaces the content of a file whose folder exists.
  void WriteFile(const std::string& path, std::string_view content, mode_t mode = 0644);
  std::string ReadFile(const std::string& path);
  void SetMode(const std::string& path, mode_t mode);
  // A symbolic link at `link` holding `target` as written (relative to the link's folder).
  void MakeLink(const std::string& target, const std::string& link);
  // A second name for an existing file.
  void MakeHardLink(const std::string& existing, const std::string& name);
  void SetAttribute(const std::string& path, const std::string& name, std::string_view value);
  // Another process takes (or drops) a POSIX record lock on the file.
  void SetRecordLockedElsewhere(const std::string& path, bool locked);
  void SetUmask(mode_t mask);
  // What FreeSpace answers; unlimited until set. Writes are not counted against it.
  void SetFreeSpace(std::uint64_t bytes);

  // The layer's calls.
  std::unique_ptr<File> Open(const std::string& path, const OpenOptions& options) override;
  std::unique_ptr<File> CreateUnique(const std::string& prefix, std::string_view suffix) override;
  void CopyContent(File& from, File& to, std::uint64_t size) override;
  std::optional<FileInfo> Stat(const std::string& path) override;
  std::optional<FileInfo> StatLink(const std::string& path) override;
  bool CanExecute(const std::string& path) override;
  std::optional<std::string> ReadAttribute(const std::string& path,
                                           const std::string& name) override;
  std::string ReadLink(const std::string& path) override;
  std::string Canonical(const std::string& path) override;
  void Rename(const std::string& from, const std::string& to) override;
  void Remove(const std::string& path) override;
  void RemoveFolder(const std::string& path) override;
  bool CreateFolder(const std::string& path, mode_t mode) override;
  std::vector<std::string> List(const std::string& folder) override;
  void SyncFolder(const std::string& folder) override;
  mode_t Umask() override;
  std::uint64_t FreeSpace(const std::string& folder) override;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace vesk::env
