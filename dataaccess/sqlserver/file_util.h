#pragma once

// File operations the server needs to be crash-safe: temporary files beside their
// target, flushing, and renaming into place.

#include <string>

#include "platform/error.h"

namespace vesk::sqlserver {

// A new, empty file ".<name>.<tag>-XXXXXX" beside `target` (hidden, as the platform hides
// its own temporaries), removed when the object goes unless Keep() was called. It is held
// under an flock lock while the object lives, so that a file left by a killed process can
// be told from one still being written.
class TemporaryFile {
 public:
  TemporaryFile(const std::string& target, const std::string& tag);
  ~TemporaryFile();
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  const std::string& path() const { return path_; }
  // The file was renamed into place: it stays, and its lock is let go.
  void Keep();

 private:
  std::string path_;
  int fd_ = -1;
};

// Removes the temporaries of `tag` beside `target` that no live process holds: what a
// process killed while writing them left behind.
void RemoveAbandonedTemporaries(const std::string& target, const std::string& tag);
void FsyncFile(const std::string& path);
void FsyncFolderOf(const std::string& path);
// rename(2), with the server's error text on failure.
void RenameFile(const std::string& from, const std::string& to);
bool FileExists(const std::string& path);
// True when another process holds a lock on the file that a writer would run into: a
// POSIX record lock or a flock lock (the platform's meaning of a file in use).
bool InUseByAnotherProcess(const std::string& path);
// The absolute path with "." and ".." removed and symbolic links of existing parts resolved.
std::string CanonicalPath(const std::string& path);
// "Operating system error N: text", as the server writes an OS failure.
std::string OsErrorText(int error);
// The server's error for a write (or flush) on `path` that failed with `error`.
Error WriteFailed(const std::string& path, int error);

}  // namespace vesk::sqlserver
