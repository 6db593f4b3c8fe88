#include "dataaccess/sqlserver/file_util.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "dataaccess/sqlserver/errors.h"

namespace vesk::sqlserver {

std::string OsErrorText(int error) {
  return fmt::format("Operating system error {}: \"{}\"", error, std::strerror(error));
}

Error WriteFailed(const std::string& path, int error) {
  return CommandError(fmt::format("Write on \"{}\" failed. {}.", path, OsErrorText(error)));
}

namespace {

std::string TemporaryPrefix(const std::string& target, const std::string& tag) {
  const std::filesystem::path p(target);
  return "." + p.filename().string() + "." + tag + "-";
}

}  // namespace

TemporaryFile::TemporaryFile(const std::string& target, const std::string& tag) {
  const std::filesystem::path folder = std::filesystem::path(target).parent_path();
  const std::string pattern = (folder / (TemporaryPrefix(target, tag) + "XXXXXX")).string();
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  fd_ = mkostemp(buffer.data(), O_CLOEXEC);
  if (fd_ < 0) {
    throw CommandError(
        fmt::format("Cannot create a file beside \"{}\". {}.", target, OsErrorText(errno)));
  }
  path_ = buffer.data();
  flock(fd_, LOCK_EX | LOCK_NB);
  // mkstemp makes the file private; the server's files get the usual permissions.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd_, 0666 & ~mask);
}

TemporaryFile::~TemporaryFile() {
  if (!path_.empty()) std::remove(path_.c_str());
  if (fd_ >= 0) close(fd_);
}

void TemporaryFile::Keep() {
  path_.clear();
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

void RemoveAbandonedTemporaries(const std::string& target, const std::string& tag) {
  const std::filesystem::path folder = std::filesystem::path(target).parent_path();
  const std::string prefix = TemporaryPrefix(target, tag);
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) continue;
    const int fd = open(entry.path().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) continue;
    // A lock that can be taken belongs to nobody: its writer is gone.
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) unlink(entry.path().c_str());
    close(fd);
  }
}

bool InUseByAnotherProcess(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  bool in_use = fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
  if (!in_use && flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) in_use = true;
  close(fd);  // drops the flock lock taken by the test
  return in_use;
}

void FsyncFile(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 || fsync(fd) != 0) {
    const int error = errno;
    if (fd >= 0) close(fd);
    throw WriteFailed(path, error);
  }
  close(fd);
}

void FsyncFolderOf(const std::string& path) {
  std::filesystem::path folder = std::filesystem::path(path).parent_path();
  if (folder.empty()) folder = std::filesystem::current_path();
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;  // the data is already flushed; a folder that cannot be opened is no loss
  fsync(fd);
  close(fd);
}

void RenameFile(const std::string& from, const std::string& to) {
  if (std::rename(from.c_str(), to.c_str()) != 0) {
    throw CommandError(
        fmt::format("Cannot move \"{}\" into place as \"{}\". {}.", from, to, OsErrorText(errno)));
  }
}

bool FileExists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

std::string CanonicalPath(const std::string& path) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::absolute(path, ec);
  if (ec) return path;
  std::filesystem::path canonical = std::filesystem::weakly_canonical(p, ec);
  if (ec) return p.lexically_normal().string();
  return canonical.string();
}

}  // namespace vesk::sqlserver
