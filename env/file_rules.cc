#include "env/file_rules.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace vesk::env {

bool ReadOnly(const struct stat& st) { return (st.st_mode & 0222) == 0; }

bool ReadOnly(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && ReadOnly(st);
}

bool InUse(int fd) {
  // A classic query sees the classic locks of other processes and every open-file-
  // description lock; this process's own classic locks (SQLite's) never conflict with it.
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  if (fcntl(fd, F_GETLK, &lock) == 0 && lock.l_type != F_UNLCK) return true;
  return flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
}

bool InUse(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  const bool in_use = InUse(fd);
  close(fd);
  return in_use;
}

}  // namespace vesk::env
