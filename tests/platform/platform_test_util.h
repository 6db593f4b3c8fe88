#pragma once

// Helpers shared by the platform tests: DOS attributes on real files, and a second
// process that holds a lock on a file (or anything else another program may hold).

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <functional>
#include <ostream>
#include <string>

#include "platform/dos_attributes.h"
#include "platform/error.h"
#include "tests/support/held_by_child.h"

namespace vesk::platform::testing_util {

// The number of the platform error the call throws; 0 when it succeeds.
inline long ErrorNumberOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const Error& e) {
    return e.Number();
  }
  return 0;
}

// Sets user.DOSATTRIB; false when the file system keeps no user extended attributes.
inline bool SetDosAttributes(const std::string& path, const std::string& value) {
  return setxattr(path.c_str(), kDosAttributeName, value.data(), value.size(), 0) == 0;
}

enum class LockKind {
  kPosixWrite,
  kPosixRead,
  kOpenFileDescription,
  kFlockExclusive,
  kFlockShared
};

inline const char* LockKindName(LockKind kind) {
  switch (kind) {
    case LockKind::kPosixWrite:
      return "PosixWrite";
    case LockKind::kPosixRead:
      return "PosixRead";
    case LockKind::kOpenFileDescription:
      return "OpenFileDescription";
    case LockKind::kFlockExclusive:
      return "FlockExclusive";
    case LockKind::kFlockShared:
      return "FlockShared";
  }
  return "Unknown";
}
inline void PrintTo(LockKind kind, std::ostream* os) { *os << LockKindName(kind); }

// A child process that holds a lock on a file for as long as the object lives.
class LockHolder {
 public:
  LockHolder(const std::string& path, LockKind kind)
      : child_([&path, kind] {
          const int fd = open(path.c_str(), O_RDWR);
          return fd >= 0 && Lock(fd, kind);
        }) {}

  bool locked() const { return child_.held(); }

 private:
  static bool Lock(int fd, LockKind kind) {
    struct flock lock {};
    lock.l_whence = SEEK_SET;
    switch (kind) {
      case LockKind::kPosixWrite:
        lock.l_type = F_WRLCK;
        return fcntl(fd, F_SETLK, &lock) == 0;
      case LockKind::kPosixRead:
        lock.l_type = F_RDLCK;
        return fcntl(fd, F_SETLK, &lock) == 0;
      case LockKind::kOpenFileDescription:
        lock.l_type = F_WRLCK;
        return fcntl(fd, F_OFD_SETLK, &lock) == 0;
      case LockKind::kFlockExclusive:
        return flock(fd, LOCK_EX | LOCK_NB) == 0;
      case LockKind::kFlockShared:
        return flock(fd, LOCK_SH | LOCK_NB) == 0;
    }
    return false;
  }

  test_support::HeldByChild child_;
};

}  // namespace vesk::platform::testing_util
