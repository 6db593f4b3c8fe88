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

std::string MakeTemporaryBeside(const std::string& target, const std::string& tag) {
  const std::string pattern = fmt::format("{}.{}-XXXXXX", target, tag);
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  const int fd = mkstemp(buffer.data());
  if (fd < 0) {
    throw CommandError(
        fmt::format("Cannot create a file beside \"{}\". {}.", target, OsErrorText(errno)));
  }
  // mkstemp makes the file private; the server's files get the usual permissions.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  close(fd);
  return std::string(buffer.data());
}

void RemoveStaleTemporaries(const std::string& target, const std::string& tag) {
  const std::filesystem::path path(target);
  const std::string prefix = path.filename().string() + "." + tag + "-";
  std::error_code ec;
  const auto folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.size() == prefix.size() + 6 && name.starts_with(prefix)) {
      std::filesystem::remove(entry.path(), ec);
    }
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
    throw CommandError(fmt::format("Write on \"{}\" failed. {}.", path, OsErrorText(error)));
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
