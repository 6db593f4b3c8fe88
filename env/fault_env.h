#pragma once

// A file layer for tests that fails where it is told to, and that can lose what was not
// flushed, as a machine that loses its power does. It decorates another Env (the POSIX
// one by default) and passes every call on until a rule matches:
//
//   fail the Nth call of a kind (open, read, write, sync, ...), counted over the calls on
//   paths that contain a given text, with ENOSPC, EIO, EFBIG or any errno; once, or that
//   call and every later one of the kind (sticky);
//
//   crash at the Nth call: every file written through this layer goes back to what it
//   held at its last flush (or when it was first opened, when never flushed), and from
//   then on every call fails with EIO, as nothing more reaches the disk.
//
// Folder entries (renames, removals) are taken as they happen: only file content is lost.

#include <atomic>
#include <cerrno>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "env/env_wrapper.h"

namespace vesk::env {

enum class FileCall {
  kOpen,
  kRead,
  kWrite,
  kTruncate,
  kSync,
  kInfo,
  kRename,
  kRemove,
  kCreateFolder,
  kList,
  kSyncFolder,
};

// "open", "read", ...; nothing for a name that is no kind.
std::optional<FileCall> FileCallNamed(const std::string& name);

struct FaultRule {
  FileCall call = FileCall::kWrite;
  int nth = 1;            // counted from 1 over the matching calls
  std::string path_part;  // empty: any path
  int error = EIO;        // the errno the call fails with
  bool sticky = false;    // also every later matching call
  bool crash = false;     // instead of failing: the crash described above
};

class FaultEnv : public EnvWrapper {
 public:
  explicit FaultEnv(Env& target = PosixEnv());

  void Add(const FaultRule& rule);
  // Called once when a crash rule fires, after the files went back (the fault binary
  // ends the process there).
  void OnCrash(std::function<void()> action);

  // Loses every write not flushed, now; every later call fails.
  void Crash();
  bool crashed() const { return crashed_; }
  // How many calls of a kind were made (whether they failed or not).
  int Calls(FileCall call) const;

  // Throws the OsError a rule asks for, or counts the call. For FaultFile.
  void Check(FileCall call, const std::string& path);
  // Keeps what a file holds before the first write since its last flush. For FaultFile.
  void BeforeWrite(File& file);
  void Synced(File& file);

  std::unique_ptr<File> Open(const std::string& path, const OpenOptions& options) override;
  std::unique_ptr<File> CreateUnique(const std::string& prefix, std::string_view suffix) override;
  void Rename(const std::string& from, const std::string& to) override;
  void Remove(const std::string& path) override;
  void RemoveFolder(const std::string& path) override;
  bool CreateFolder(const std::string& path, mode_t mode) override;
  std::vector<std::string> List(const std::string& folder) override;
  void SyncFolder(const std::string& folder) override;

 private:
  struct Rule {
    FaultRule rule;
    int seen = 0;
    bool fired = false;
  };

  std::unique_ptr<File> Wrap(std::unique_ptr<File> file);

  mutable std::mutex mutex_;
  std::vector<Rule> rules_;
  std::map<FileCall, int> calls_;
  // The content each written file had at its last flush, by path.
  std::map<std::string, std::string> synced_;
  std::function<void()> on_crash_;
  std::atomic<bool> crashed_{false};
};

}  // namespace vesk::env
