// Copy and delete with the Windows semantics the utility relies on: a copy replaces its
// destination atomically, and neither call touches a read-only file or one in use.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <vector>

#include "env/file_identity.h"
#include "env/file_rules.h"
#include "env/os_error.h"
#include "env/temporary.h"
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

 private:
  int fd_;
};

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
    // A file copied onto itself (a link, or the same file by another name) would be
    // replaced by a copy of itself and lose its other names: Windows refuses it.
    if (env::IdOf(in.get()) == env::FileId{dest_st.st_dev, dest_st.st_ino}) {
      throw FileError(errnum::kPermissionDenied, destination);
    }
    if (env::ReadOnly(dest_st)) throw FileError(errnum::kPermissionDenied, destination);
    held = Fd(open(target.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!held.valid()) throw FileError(FileErrorNumber(errno, errnum::kFileNotFound), destination);
    if (env::InUse(held.get())) throw FileError(errnum::kPermissionDenied, destination);
  }

  // A new file takes the source's permissions, writable by its owner so that the
  // application can keep using it; the umask applies as to any new file. A replaced one
  // keeps its own (Temporary::ReplaceTarget).
  std::optional<env::Temporary> made;
  try {
    made.emplace(target, "vesk", (source_st.st_mode & 0777) | S_IWUSR);
  } catch (const env::OsError& e) {
    throw FileError(FileErrorNumber(e.errno_value(), errnum::kPathNotFound), destination);
  }
  env::Temporary& temp = *made;
  std::vector<char> buffer(1 << 20);
  for (;;) {
    const ssize_t n = read(in.get(), buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      throw FileError(FileErrorNumber(errno, errnum::kPathFileAccess), source);
    }
    if (n == 0) break;
    WriteAll(temp.fd(), buffer.data(), static_cast<std::size_t>(n), destination);
  }
  // A copy keeps the source's modification time, as Windows' copy does.
  const std::array<timespec, 2> times{{{0, UTIME_OMIT}, source_st.st_mtim}};
  futimens(temp.fd(), times.data());
  try {
    temp.ReplaceTarget();
  } catch (const env::OsError& e) {
    throw FileError(FileErrorNumber(e.errno_value(), errnum::kPathFileAccess), destination);
  }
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
    if (env::ReadOnly(st)) throw FileError(errnum::kPathFileAccess, path);
    held = Fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW));
    if (!held.valid()) throw FileError(FileErrorNumber(errno, errnum::kFileNotFound), path);
    if (env::InUse(held.get())) throw FileError(errnum::kPermissionDenied, path);
  }
  if (unlink(path.c_str()) != 0) {
    throw FileError(FileErrorNumber(errno, errnum::kFileNotFound), path);
  }
}

}  // namespace vesk::platform

namespace vesk::platform {

void PosixPlatform::ClearAbandonedTemporaries(const std::string& folder) {
  env::RemoveAbandonedTemporaries(folder);
}

}  // namespace vesk::platform
