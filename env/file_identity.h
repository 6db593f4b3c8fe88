#pragma once

// Which file a path names. Two paths name the same file when they reach the same device
// and inode: a symbolic link, a hard link, a bind mount or "a/../b" all count as the
// file they reach, which comparing path texts cannot tell.

#include <sys/types.h>

#include <compare>
#include <optional>
#include <string>

namespace vesk::env {

struct FileId {
  dev_t device = 0;
  ino_t inode = 0;
  auto operator<=>(const FileId&) const = default;
};

// The identity of what `path` reaches (links followed); nothing for a missing file.
std::optional<FileId> IdOf(const std::string& path);

// True when both paths exist and reach the same file.
bool SameFile(const std::string& a, const std::string& b);

}  // namespace vesk::env
