/*
 * Compares files by the device and inode that Stat reports; a missing path has neither, so it
 * equals nothing.
 */
#include "env/file_identity.h"

#include "env/env.h"

namespace vesk::env {

std::optional<FileId> IdOf(const std::string& path) {
  const std::optional<FileInfo> info = CurrentEnv().Stat(path);
  if (!info) return std::nullopt;
  return info->id;
}

bool SameFile(const std::string& a, const std::string& b) {
  const std::optional<FileId> first = IdOf(a);
  return first && first == IdOf(b);
}

}  // namespace vesk::env
