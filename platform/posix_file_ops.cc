// Copy and delete with the Windows semantics the utility relies on: a copy replaces its
// destination atomically, and neither call touches a read-only file or one in use.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <random>
#include <vector>

#include "platform/file_error.h"
#include "platform/posix_platform.h"

namespace vesk::platform {

namespace {

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd& operator=(Fd&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Closes now and reports the close's own failure (it can carry a delayed write error).
  int Close() {
    const int rc = close(fd_);
    fd_ = -1;
    return rc;
  }

 private:
  int fd_;
};

// A temporary file beside the destination; removed unless it was renamed into place.
class TempFile {
 public:
  TempFile(const std::string& folder, const std::string& name, mode_t mode,
           const std::string& destination) {
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
      static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
      std::string suffix;
      for (int i = 0; i < 8; ++i) suffix += kDigits[random() % 36];
      std::string candidate = folder + "." + name + ".vesk-" + suffix;
      const int fd = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
      if (fd >= 0) {
        fd_ = Fd(fd);
        path_ = candidate;
        return;
      }
      if (errno != EEXIST)
        throw FileError(FileErrorNumber(errno, errnum::kPathNotFound), destination);
    }
    throw FileError(errnum::kPathFileAccess, destination);
  }
  ~TempFile() {
    if (fd_.valid()) fd_.Close();
    if (!path_.empty()) unlink(path_.c_str());
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  Fd& fd() { return fd_; }
  const std::string& path() const { return path_; }
  void Committed() { path_.clear(); }

 private:
  Fd fd_;
  std::string path_;
};

// True when another open file description holds a lock that a writer would run into:
// a POSIX record lock (classic or open-file-description) or a flock lock. A flock lock
// of our own is left on `fd`, so nobody who asks politely takes the file until it closes.
bool InUseElsewhere(int fd) {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  if (fcntl(fd, F_OFD_GETLK, &lock) == 0) {
    if (lock.l_type != F_UNLCK) return true;
  } else {
    lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (fcntl(fd, F_GETLK, &lock) == 0 && lock.l_type != F_UNLCK) return true;
  }
  return flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
}

bool ReadOnly(const struct stat& st) { return (st.st_mode & 0222) == 0; }

// Folder part of a path with its trailing '/', "./" for a bare name.
std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? "./" : path.substr(0, slash + 1);
}

void WriteAll(int fd, const char* data, std::size_t size, const std::string& destination) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw FileError(FileErrorNumber(errno, errnum::kPathFileAccess), destination);
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

}  // namespace

void PosixPlatform::CopyFile(const std::string& source, const std::string& destination) {
  Fd in(open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in.valid()) throw FileError(FileErrorNumber(errno, errnum::kFileNotFound), source);
  struct stat source_st;
  if (fstat(in.get(), &source_st) != 0 || !S_ISREG(source_st.st_mode)) {
    throw FileError(errnum::kPathFileAccess, source);
  }

  // A copy over a link writes the file the link names, as a plain copy would.
  std::string target = destination;
  struct stat link_st;
  if (lstat(destination.c_str(), &link_st) == 0 && S_ISLNK(link_st.st_mode)) {
    if (char* real = realpath(destination.c_str(), nullptr)) {
      target = real;
      std::free(real);
    }
  }
  const std::string folder = FolderOf(target);
  const std::string name = target.substr(folder.size());
  struct stat folder_st;
  if (name.empty() || stat(folder.c_str(), &folder_st) != 0 || !S_ISDIR(folder_st.st_mode)) {
    throw FileError(errnum::kPathNotFound, destination);
  }

  // An existing destination is replaced only where Windows would overwrite it.
  struct stat dest_st;
  const bool replacing = stat(target.c_str(), &dest_st) == 0;
  Fd held;
  if (replacing) {
    if (S_ISDIR(dest_st.st_mode)) throw FileError(errnum::kPathFileAccess, destination);
    if (ReadOnly(dest_st)) throw FileError(errnum::kPermissionDenied, destination);
    held = Fd(open(target.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!held.valid()) throw FileError(FileErrorNumber(errno, errnum::kFileNotFound), destination);
    if (InUseElsewhere(held.get())) throw FileError(errnum::kPermissionDenied, destination);
  }

  // A new file takes the source's permissions, writable by its owner so that the
  // application can keep using it; the umask applies as to any new file.
  TempFile temp(folder, name, (source_st.st_mode & 0777) | S_IWUSR, destination);
  std::vector<char> buffer(1 << 20);
  for (;;) {
    const ssize_t n = read(in.get(), buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      throw FileError(FileErrorNumber(errno, errnum::kPathFileAccess), source);
    }
    if (n == 0) break;
    WriteAll(temp.fd().get(), buffer.data(), static_cast<std::size_t>(n), destination);
  }
  if (replacing) {
    // The replaced file keeps its owner and permissions; only its content changes.
    fchmod(temp.fd().get(), dest_st.st_mode & 07777);
    if (fchown(temp.fd().get(), dest_st.st_uid, dest_st.st_gid) != 0) {
      // Not ours to give away: the copy stays owned by us, as any copy would be.
    }
  }
  // A copy keeps the source's modification time, as Windows' copy does.
  const std::array<timespec, 2> times{{{0, UTIME_OMIT}, source_st.st_mtim}};
  futimens(temp.fd().get(), times.data());
  if (fsync(temp.fd().get()) != 0 || temp.fd().Close() != 0) {
    throw FileError(FileErrorNumber(errno, errnum::kPathFileAccess), destination);
  }
  if (rename(temp.path().c_str(), target.c_str()) != 0) {
    throw FileError(FileErrorNumber(errno, errnum::kPathFileAccess), destination);
  }
  temp.Committed();
  Fd folder_fd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder_fd.valid()) fsync(folder_fd.get());
}

void PosixPlatform::DeleteFile(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) {
    throw FileError(FileErrorNumber(errno, errnum::kFileNotFound), path);
  }
  if (S_ISDIR(st.st_mode)) throw FileError(errnum::kPathFileAccess, path);
  Fd held;
  if (S_ISREG(st.st_mode)) {
    // Checked by mode, not by access(): root may write anything, Windows' rule does not bend.
    if (ReadOnly(st)) throw FileError(errnum::kPathFileAccess, path);
    held = Fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW));
    if (!held.valid()) throw FileError(FileErrorNumber(errno, errnum::kFileNotFound), path);
    if (InUseElsewhere(held.get())) throw FileError(errnum::kPermissionDenied, path);
  }
  if (unlink(path.c_str()) != 0) {
    throw FileError(FileErrorNumber(errno, errnum::kFileNotFound), path);
  }
}

}  // namespace vesk::platform
