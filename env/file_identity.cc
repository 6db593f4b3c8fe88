#include "env/file_identity.h"

#include <sys/stat.h>

namespace vesk::env {

namespace {
FileId IdFrom(const struct stat& st) { return FileId{st.st_dev, st.st_ino}; }
}  // namespace

std::optional<FileId> IdOf(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return std::nullopt;
  return IdFrom(st);
}

std::optional<FileId> IdOf(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return std::nullopt;
  return IdFrom(st);
}

bool SameFile(const std::string& a, const std::string& b) {
  const std::optional<FileId> first = IdOf(a);
  return first && first == IdOf(b);
}

}  // namespace vesk::env
