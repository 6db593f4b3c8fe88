/*
 * Turns failures of creating, flushing and moving files into server errors that carry the
 * operating system's number and text, so that a writer can create a temporary beside its target,
 * flush it and move it into place.
 */
#include "dataaccess/sqlserver/file_util.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "dataaccess/sqlserver/errors.h"
#include "env/os_error.h"

namespace vesk::sqlserver {

std::string OsErrorText(int error) {
  return fmt::format("Operating system error {}: \"{}\"", error, std::strerror(error));
}

// Returned, not thrown, so that the caller decides; `error` is passed in because errno may change
// before this runs.
Error WriteFailed(const std::string& path, int error) {
  return CommandError(fmt::format("Write on \"{}\" failed. {}.", path, OsErrorText(error)));
}

std::unique_ptr<env::Temporary> NewTemporary(const std::string& target, std::string_view tag) {
  // Leftovers in the target's folder are cleared before a new temporary joins them.
  env::RemoveAbandonedTemporaries(std::filesystem::path(target).parent_path());
  try {
    return std::make_unique<env::Temporary>(target, tag);
  } catch (const env::OsError& e) {
    throw CommandError(fmt::format("Cannot create a file beside \"{}\". {}.", target,
                                   OsErrorText(e.errno_value())));
  }
}

void ReplaceTarget(env::Temporary& temporary, env::Temporary::Durability durability) {
  try {
    temporary.ReplaceTarget(durability);
  } catch (const env::OsError& e) {
    throw CommandError(fmt::format("Cannot move \"{}\" into place as \"{}\". {}.", temporary.path(),
                                   temporary.target(), OsErrorText(e.errno_value())));
  }
}

void FsyncFile(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 || fsync(fd) != 0) {
    // Saved at once, since close() may overwrite errno.
    const int error = errno;
    if (fd >= 0) close(fd);
    throw WriteFailed(path, error);
  }
  close(fd);
}

void RenameFile(const std::string& from, const std::string& to) {
  if (std::rename(from.c_str(), to.c_str()) != 0) {
    throw CommandError(
        fmt::format("Cannot move \"{}\" into place as \"{}\". {}.", from, to, OsErrorText(errno)));
  }
}

// Links are followed, so one that points at nothing counts as absent.
bool FileExists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

std::string CanonicalPath(const std::string& path) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::absolute(path, ec);
  if (ec) return path;
  // weakly_canonical accepts a path whose last parts do not exist yet, as for a file about to be
  // created; if it fails, the dots are still removed by text alone.
  std::filesystem::path canonical = std::filesystem::weakly_canonical(p, ec);
  if (ec) return p.lexically_normal().string();
  return canonical.string();
}

}  // namespace vesk::sqlserver
