// The POSIX form of the file layer: the only file in the program, with the other env/posix_*,
// that calls the system's file functions (scripts/check-file-calls keeps it so).

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include "env/env.h"
#include "env/os_error.h"

namespace vesk::env {

namespace {

// The one place a failed call becomes an error.
[[noreturn]] void Fail(const std::string& path, int error = errno) { throw OsError(error, path); }

// Pipes, sockets and devices all become kOther.
FileKind KindOf(mode_t mode) {
  if (S_ISREG(mode)) return FileKind::kRegular;
  if (S_ISDIR(mode)) return FileKind::kFolder;
  if (S_ISLNK(mode)) return FileKind::kLink;
  return FileKind::kOther;
}

FileInfo InfoFrom(const struct stat& st) {
  FileInfo info;
  info.id = FileId{st.st_dev, st.st_ino};
  info.kind = KindOf(st.st_mode);
  // Drops the file type bits, which `kind` already tells: 0100644 becomes 0644.
  info.mode = st.st_mode & 07777;
  info.owner = st.st_uid;
  info.group = st.st_gid;
  info.size = static_cast<std::uint64_t>(st.st_size);
  info.modified = st.st_mtim;
  info.changed = st.st_ctim;
  return info;
}

// Owns the descriptor and closes it once, which is why it cannot be copied: a second close could
// hit a number already reused for another file. Closing also gives up a flock lock taken through
// it.
class PosixFile final : public File {
 public:
  PosixFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~PosixFile() override { close(fd_); }
  PosixFile(const PosixFile&) = delete;
  PosixFile& operator=(const PosixFile&) = delete;

  int fd() const { return fd_; }
  const std::string& path() const override { return path_; }

  // pread may deliver less than asked, so this goes on until `size` bytes are there or the file
  // ends; a short count therefore means the end. With 60 bytes left, asking for 100 returns 60.
  // The descriptor's own position does not move.
  std::size_t ReadAt(std::uint64_t offset, void* data, std::size_t size) override {
    auto* out = static_cast<char*>(data);
    std::size_t done = 0;
    while (done < size) {
      const ssize_t n = pread(fd_, out + done, size - done, static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) Fail(path_);
      if (n == 0) break;
      done += static_cast<std::size_t>(n);
    }
    return done;
  }

  // A failure can come after part of the data is written. On Linux a descriptor opened for
  // appending writes at the end whatever the offset, so the offset counts only without that
  // option.
  void WriteAt(std::uint64_t offset, const void* data, std::size_t size) override {
    const auto* in = static_cast<const char*>(data);
    std::size_t done = 0;
    while (done < size) {
      const ssize_t n = pwrite(fd_, in + done, size - done, static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) Fail(path_);
      done += static_cast<std::size_t>(n);
    }
  }

  // Writes at the descriptor's own position, which is the end of the file only when it was opened
  // with the append option.
  void Append(const void* data, std::size_t size) override {
    const auto* in = static_cast<const char*>(data);
    std::size_t done = 0;
    while (done < size) {
      const ssize_t n = write(fd_, in + done, size - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) Fail(path_);
      done += static_cast<std::size_t>(n);
    }
  }

  void Truncate(std::uint64_t size) override {
    if (ftruncate(fd_, static_cast<off_t>(size)) != 0) Fail(path_);
  }

  void Sync() override {
    if (fsync(fd_) != 0) Fail(path_);
  }

  // May leave out the times, but not a changed size, which is needed to read the data back.
  void SyncData() override {
    if (fdatasync(fd_) != 0) Fail(path_);
  }

  void StartWriteBack(std::uint64_t offset, std::uint64_t size) override {
    // Only starts the writing and does not wait for it, so it promises nothing about what survives
    // a crash, and a failure is ignored. Sync or SyncData is still needed for that.
    sync_file_range(fd_, static_cast<off_t>(offset), static_cast<off_t>(size),
                    SYNC_FILE_RANGE_WRITE);
  }

  FileInfo Info() override {
    struct stat st {};
    if (fstat(fd_, &st) != 0) Fail(path_);
    return InfoFrom(st);
  }

  bool TryLock() override { return flock(fd_, LOCK_EX | LOCK_NB) == 0; }

  bool InUse() override {
    // A classic query sees the classic locks of other processes and every open-file-
    // description lock; this process's own classic locks (SQLite's) never conflict with it.
    struct flock lock {};
    // A write lock conflicts with read and write locks alike, and the zero length left by the
    // initialiser means up to the end of the file. The query takes no lock; it sets the type to
    // F_UNLCK when nothing conflicts.
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (fcntl(fd_, F_GETLK, &lock) == 0 && lock.l_type != F_UNLCK) return true;
    // Success leaves the lock held by this descriptor. Failures other than EWOULDBLOCK, such as a
    // file system without flock, do not count as in use.
    return flock(fd_, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  }

  void SetMode(mode_t mode) override {
    if (fchmod(fd_, mode & 07777) != 0) Fail(path_);
  }

  void SetOwner(uid_t owner, gid_t group) override {
    // A successful change of owner can clear the set-user-ID and set-group-ID bits, so a caller
    // that wants them sets the mode afterwards.
    if (fchown(fd_, owner, group) != 0) {
      // Not ours to give away: the file stays owned by us, as any copy would be.
    }
  }

  void SetModified(const timespec& modified) override {
    // The first entry is the access time, which UTIME_OMIT leaves alone.
    const std::array<timespec, 2> times{{{0, UTIME_OMIT}, modified}};
    if (futimens(fd_, times.data()) != 0) Fail(path_);
  }

 private:
  int fd_;
  std::string path_;
};

int FlagsFor(const OpenOptions& o) {
  // Set on every descriptor, so that programs started by this process do not inherit it.
  int flags = O_CLOEXEC;
  switch (o.access) {
    case OpenOptions::Access::kRead:
      flags |= O_RDONLY;
      break;
    case OpenOptions::Access::kWrite:
      flags |= O_WRONLY;
      break;
    case OpenOptions::Access::kReadWrite:
      flags |= O_RDWR;
      break;
  }
  if (o.create == OpenOptions::Create::kIfMissing) flags |= O_CREAT;
  if (o.create == OpenOptions::Create::kNew) flags |= O_CREAT | O_EXCL;
  if (o.truncate) flags |= O_TRUNC;
  if (o.append) flags |= O_APPEND;
  // Concerns the last part only; links in the folders before it are still followed.
  if (!o.follow_links) flags |= O_NOFOLLOW;
  if (o.nonblocking) flags |= O_NONBLOCK;
  return flags;
}

class Posix final : public Env {
 public:
  std::unique_ptr<File> Open(const std::string& path, const OpenOptions& options) override {
    // The mode matters only when the file is created, and the kernel then takes the umask off it.
    const int fd = open(path.c_str(), FlagsFor(options), options.mode);
    if (fd < 0) Fail(path);
    return std::make_unique<PosixFile>(fd, path);
  }

  std::unique_ptr<File> CreateUnique(const std::string& prefix, std::string_view suffix) override {
    // mkostemps wants the six X right before the suffix and is told the suffix's length: "/t/a"
    // with ".tmp" becomes "/t/aXXXXXX.tmp" and 4. It replaces them in place, so `name` afterwards
    // holds the real path.
    std::string name = prefix + "XXXXXX" + std::string(suffix);
    const int fd = mkostemps(name.data(), static_cast<int>(suffix.size()), O_CLOEXEC);
    if (fd < 0) Fail(prefix);
    return std::make_unique<PosixFile>(fd, name);
  }

  void CopyContent(File& from, File& to, std::uint64_t size) override {
    // Only two files of this Env share blocks or move in the kernel; a decorated one is
    // copied through its own reads and writes, so that its faults are seen.
    auto* in = dynamic_cast<PosixFile*>(&from);
    auto* out = dynamic_cast<PosixFile*>(&to);
    std::uint64_t done = 0;
    if (in != nullptr && out != nullptr) {
      // Shares the blocks of the whole source, not just its first `size` bytes. Any failure just
      // leads on to copying.
      if (ioctl(out->fd(), FICLONE, in->fd()) == 0) return;
      while (done < size) {
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(size - done, 8 << 20));
        // The source is read at an explicit offset, while the null for the destination means its
        // own position, so that position must be at the start when the copy begins.
        off_t at = static_cast<off_t>(done);
        const ssize_t n = copy_file_range(in->fd(), &at, out->fd(), nullptr, want, 0);
        if (n < 0 && errno == EINTR) continue;
        // The kernel cannot copy between these two files. `done` keeps what was copied so far, and
        // the loop below goes on from there.
        if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL))
          break;
        if (n < 0) Fail(to.path());
        if (n == 0) Fail(from.path(), EAGAIN);  // the source became shorter while it was read
        done += static_cast<std::uint64_t>(n);
      }
    }
    std::vector<char> buffer(std::size_t{1} << 20);
    while (done < size) {
      const auto want =
          static_cast<std::size_t>(std::min<std::uint64_t>(size - done, buffer.size()));
      const std::size_t n = from.ReadAt(done, buffer.data(), want);
      if (n == 0) Fail(from.path(), EAGAIN);
      to.WriteAt(done, buffer.data(), n);
      done += n;
    }
  }

  std::optional<FileInfo> Stat(const std::string& path) override {
    struct stat st {};
    // Any failure reads as missing, a folder that may not be searched included.
    if (stat(path.c_str(), &st) != 0) return std::nullopt;
    return InfoFrom(st);
  }

  std::optional<FileInfo> StatLink(const std::string& path) override {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return std::nullopt;
    return InfoFrom(st);
  }

  // access() judges by the real user, not the effective one.
  bool CanExecute(const std::string& path) override { return access(path.c_str(), X_OK) == 0; }

  std::optional<std::string> ReadAttribute(const std::string& path,
                                           const std::string& name) override {
    std::vector<char> buffer(256);
    ssize_t size = getxattr(path.c_str(), name.c_str(), buffer.data(), buffer.size());
    // The value is longer than the first buffer, so its length is asked for and the read repeated.
    // Values above 65536 bytes are answered as absent, and so is one that grows between the two
    // calls.
    if (size < 0 && errno == ERANGE) {
      const ssize_t needed = getxattr(path.c_str(), name.c_str(), nullptr, 0);
      if (needed <= 0 || needed > 65536) return std::nullopt;
      buffer.resize(static_cast<std::size_t>(needed));
      size = getxattr(path.c_str(), name.c_str(), buffer.data(), buffer.size());
    }
    // No attribute, or a file system without extended attributes.
    if (size < 0) return std::nullopt;
    return std::string(buffer.data(), static_cast<std::size_t>(size));
  }

  std::string ReadLink(const std::string& path) override {
    std::vector<char> buffer(4096);
    const ssize_t size = readlink(path.c_str(), buffer.data(), buffer.size());
    if (size < 0) Fail(path);
    // readlink cuts a long target without saying so, and a full buffer looks the same as a cut
    // one, so 4095 bytes is the longest accepted.
    if (static_cast<std::size_t>(size) >= buffer.size()) Fail(path, ENAMETOOLONG);
    return std::string(buffer.data(), static_cast<std::size_t>(size));
  }

  std::string Canonical(const std::string& path) override {
    // With a null buffer realpath allocates the result itself, hence the free below.
    char* real = realpath(path.c_str(), nullptr);
    if (real == nullptr) Fail(path);
    std::string result = real;
    std::free(real);
    return result;
  }

  void Rename(const std::string& from, const std::string& to) override {
    if (rename(from.c_str(), to.c_str()) != 0) Fail(to);
  }

  void Remove(const std::string& path) override {
    if (unlink(path.c_str()) != 0) Fail(path);
  }

  void RemoveFolder(const std::string& path) override {
    if (rmdir(path.c_str()) != 0) Fail(path);
  }

  bool CreateFolder(const std::string& path, mode_t mode) override {
    if (mkdir(path.c_str(), mode) == 0) return true;
    if (errno == EEXIST) return false;
    Fail(path);
  }

  std::vector<std::string> List(const std::string& folder) override {
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) Fail(folder);
    std::vector<std::string> names;
    // readdir returns null both at the end and on failure; only errno tells them apart, so it must
    // start at zero.
    errno = 0;
    while (const dirent* entry = readdir(dir)) {
      const std::string_view name = entry->d_name;
      if (name != "." && name != "..") names.emplace_back(name);
    }
    // Saved before closedir can overwrite it.
    const int error = errno;
    closedir(dir);
    if (error != 0) Fail(folder, error);
    return names;
  }

  void SyncFolder(const std::string& folder) override {
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) Fail(folder);
    // Flushing a file does not make its name durable; entries created, renamed or removed need the
    // folder itself flushed.
    const int rc = fsync(fd);
    const int error = errno;
    close(fd);
    if (rc != 0) Fail(folder, error);
  }

  mode_t Umask() override {
    // The mask can be read only by setting another, so the old one is put back at once.
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
  }

  std::uint64_t FreeSpace(const std::string& folder) override {
    struct statvfs fs {};
    if (statvfs(folder.c_str(), &fs) != 0) Fail(folder);
    // Counts the blocks open to ordinary users, without the reserve kept for root: 1000 blocks of
    // 4096 give 4096000 bytes. The cast makes the product 64 bits wide.
    return static_cast<std::uint64_t>(fs.f_bavail) * fs.f_frsize;
  }
};

}  // namespace

Env& PosixEnv() {
  // Made on the first call, which C++ guards against concurrent callers. The object has no fields,
  // so threads can share it.
  static Posix env;
  return env;
}

}  // namespace vesk::env
