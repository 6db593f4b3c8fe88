#include "env/temporary.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "env/file_identity.h"
#include "env/os_error.h"

namespace vesk::env {

namespace {

constexpr std::size_t kSuffixSize = 6;  // mkstemp's XXXXXX

std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
}

std::string NameOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Whether a folder entry is named as one of the program's temporaries. Earlier versions
// made the workgroup copy's with eight random characters; those are cleared too.
bool IsTemporaryName(std::string_view name, std::size_t suffix_size) {
  if (name.size() < 2 + suffix_size || name.front() != '.') return false;
  const std::string_view rest = name.substr(0, name.size() - suffix_size);
  if (rest.back() != '-') return false;
  for (const std::string_view tag : kTemporaryTags) {
    const std::size_t tail = tag.size() + 2;  // ".<tag>-"
    if (rest.size() > tail + 1 && rest.substr(rest.size() - tail, 1) == "." &&
        rest.substr(rest.size() - tail + 1, tag.size()) == tag) {
      return true;
    }
  }
  return false;
}

}  // namespace

Temporary::Temporary(const std::string& target, std::string_view tag, mode_t mode)
    : target_(target) {
  std::string pattern = FolderOf(target) + "/." + NameOf(target) + "." + std::string(tag) + "-";
  pattern.append(kSuffixSize, 'X');
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  fd_ = mkostemp(buffer.data(), O_CLOEXEC);
  if (fd_ < 0) throw OsError(errno, target);
  path_ = buffer.data();
  flock(fd_, LOCK_EX | LOCK_NB);
  // mkstemp makes the file private; the file it becomes gets what the caller asks.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd_, mode & ~mask & 07777);
}

Temporary::~Temporary() {
  if (!path_.empty()) unlink(path_.c_str());
  Release();
}

void Temporary::Release() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

void Temporary::ReplaceTarget(Durability durability) {
  struct stat old {};
  if (stat(target_.c_str(), &old) == 0) {
    // A replaced file keeps who may read and write it; only its content changes.
    fchmod(fd_, old.st_mode & 07777);
    if (fchown(fd_, old.st_uid, old.st_gid) != 0) {
      // Not ours to give away: the file stays owned by us, as any copy would be.
    }
  }
  const bool durable = durability == Durability::kDurable;
  if (durable && fsync(fd_) != 0) throw OsError(errno, target_);
  if (rename(path_.c_str(), target_.c_str()) != 0) throw OsError(errno, target_);
  path_.clear();
  Release();
  if (durable) FsyncFolderOf(target_);
}

void RemoveAbandonedTemporaries(const std::string& folder) {
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return;
  const int dir_fd = dirfd(dir);
  while (const dirent* entry = readdir(dir)) {
    if (!IsTemporaryName(entry->d_name, kSuffixSize) && !IsTemporaryName(entry->d_name, 8)) {
      continue;
    }
    const int fd = openat(dir_fd, entry->d_name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) continue;
    struct stat st {};
    // A lock that can be taken belongs to nobody: its writer is gone.
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0) {
      unlinkat(dir_fd, entry->d_name, 0);
    }
    close(fd);
  }
  closedir(dir);
}

void FsyncFolderOf(const std::string& path) {
  const int fd = open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

}  // namespace vesk::env
