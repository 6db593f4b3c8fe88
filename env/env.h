#pragma once

// The one way the program reaches files. The platform layer, both engines and the SQLite
// files under them (env/sqlite_vfs.h) call these and nothing else, so that the read-only
// rule, the meaning of "in use" and the identity of a file are decided in one place, and
// so that a test can put a decorator (env/env_wrapper.h) between the program and the disk
// to make any call fail.
//
// Every failure is an OsError (env/os_error.h) that names the path it was about.
//
// A new file operation goes here: a method of Env or File, its POSIX form in
// env/posix_env.cc, and a forwarding method in env/env_wrapper.h.

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "env/file_identity.h"

namespace vesk::env {

enum class FileKind { kRegular, kFolder, kLink, kOther };

struct FileInfo {
  FileId id;
  FileKind kind = FileKind::kOther;
  mode_t mode = 0;  // permission bits only
  uid_t owner = 0;
  gid_t group = 0;
  std::uint64_t size = 0;
  timespec modified{};
  timespec changed{};
};

struct OpenOptions {
  enum class Access { kRead, kWrite, kReadWrite };
  enum class Create { kExisting, kIfMissing, kNew };
  Access access = Access::kRead;
  Create create = Create::kExisting;
  bool truncate = false;
  bool append = false;
  // A link as the last part of the path fails with ELOOP instead of being followed.
  bool follow_links = true;
  // Never waits on a device or a pipe that is opened by mistake.
  bool nonblocking = false;
  mode_t mode = 0666;  // of a file that is created, less the umask

  static OpenOptions Read() { return {}; }
  static OpenOptions ReadWrite() { return {.access = Access::kReadWrite}; }
};

// An open file. Offsets are explicit, so one File may be shared by readers.
class File {
 public:
  virtual ~File() = default;
  virtual const std::string& path() const = 0;

  // Reads up to `size` bytes at `offset`; fewer only at the end of the file.
  virtual std::size_t ReadAt(std::uint64_t offset, void* data, std::size_t size) = 0;
  // Writes all of it, or throws.
  virtual void WriteAt(std::uint64_t offset, const void* data, std::size_t size) = 0;
  // Writes all of it at the end of the file as it is at that moment, even when other
  // processes append to the same file (a file opened with `append`).
  virtual void Append(const void* data, std::size_t size) = 0;
  virtual void Truncate(std::uint64_t size) = 0;
  // Makes what was written durable.
  virtual void Sync() = 0;
  // Makes the content durable, and of the file's own data only what reading it back
  // needs (its size, not its times): fdatasync, what SQLite asks for.
  virtual void SyncData() = 0;
  // Starts writing a range back without waiting for it (a hint; never fails).
  virtual void StartWriteBack(std::uint64_t offset, std::uint64_t size) = 0;
  virtual FileInfo Info() = 0;

  // Takes an exclusive flock lock when nobody holds one; false when somebody does. The
  // lock goes with the File.
  virtual bool TryLock() = 0;
  // Another process holds a lock on the file that a writer would run into (file_rules.h).
  // A flock lock this call could take is left held by this File.
  virtual bool InUse() = 0;

  virtual void SetMode(mode_t mode) = 0;
  // Best effort: a file that is not ours to give away stays ours.
  virtual void SetOwner(uid_t owner, gid_t group) = 0;
  virtual void SetModified(const timespec& modified) = 0;
};

class Env {
 public:
  virtual ~Env() = default;

  virtual std::unique_ptr<File> Open(const std::string& path, const OpenOptions& options) = 0;
  // A new file named `prefix` + six random characters + `suffix`, made by this call alone
  // (mkstemp), private to its owner.
  virtual std::unique_ptr<File> CreateUnique(const std::string& prefix,
                                             std::string_view suffix) = 0;
  // Copies the first `size` bytes of `from` to the start of the empty `to`, sharing the
  // blocks where the file system can. EAGAIN when `from` became shorter meanwhile.
  virtual void CopyContent(File& from, File& to, std::uint64_t size) = 0;

  // What `path` reaches, links followed; nothing when it does not exist.
  virtual std::optional<FileInfo> Stat(const std::string& path) = 0;
  // The link itself when `path` is one.
  virtual std::optional<FileInfo> StatLink(const std::string& path) = 0;
  virtual bool CanExecute(const std::string& path) = 0;
  // The extended attribute `name` of the file; nothing when it has none.
  virtual std::optional<std::string> ReadAttribute(const std::string& path,
                                                   const std::string& name) = 0;
  virtual std::string ReadLink(const std::string& path) = 0;
  // The absolute path with every link resolved; the file must exist.
  virtual std::string Canonical(const std::string& path) = 0;

  virtual void Rename(const std::string& from, const std::string& to) = 0;
  virtual void Remove(const std::string& path) = 0;
  // An empty folder.
  virtual void RemoveFolder(const std::string& path) = 0;
  // False when the folder was there already.
  virtual bool CreateFolder(const std::string& path, mode_t mode) = 0;
  // The names in a folder, "." and ".." left out.
  virtual std::vector<std::string> List(const std::string& folder) = 0;
  // Makes the folder's entries (a rename into it) durable.
  virtual void SyncFolder(const std::string& folder) = 0;
  // The process's umask, left as it is.
  virtual mode_t Umask() = 0;
  // The bytes an unprivileged writer may still add to the file system that holds `folder`.
  virtual std::uint64_t FreeSpace(const std::string& folder) = 0;
};

// The Env every part of the program uses: the POSIX one, unless a test put another in.
Env& CurrentEnv();
// The POSIX one.
Env& PosixEnv();

// Puts `env` in place of the current Env for as long as it lives (tests).
class ScopedEnv {
 public:
  explicit ScopedEnv(Env& env);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  Env* previous_;
};

// Helpers over any Env.

// The whole content, read until the end (also of a file whose size is unknown, /proc).
std::string ReadAll(File& file);
std::string ReadWholeFile(const std::string& path);

// `path` with the links of its longest existing part resolved and the rest added as
// written, "." and ".." removed (std::filesystem::weakly_canonical, through the layer).
std::string WeaklyCanonical(const std::string& path);

// Removes `path` and, when it is a folder, everything below it; links are removed, never
// followed. Nothing to do when it does not exist.
void RemoveTree(const std::string& path);

// A new folder named `prefix` + six random characters, made by this call alone and
// private to its owner (as mkdtemp makes it). Throws OsError.
std::string CreateUniqueFolder(const std::string& prefix);

// The folder part of a path ("." for a bare name) and the name part.
std::string FolderOf(const std::string& path);
std::string NameOf(const std::string& path);

}  // namespace vesk::env
