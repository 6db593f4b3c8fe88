/*
 * Answers from the mode bits that Stat reports and from the locks an open File sees.
 */
#include "env/file_rules.h"

#include "env/env.h"
#include "env/os_error.h"

namespace vesk::env {

// 0222 holds all three write bits: 0444 is read-only, 0644 is not.
bool ReadOnly(const FileInfo& info) { return (info.mode & 0222) == 0; }

bool ReadOnly(const std::string& path) {
  const std::optional<FileInfo> info = CurrentEnv().Stat(path);
  return info && ReadOnly(*info);
}

bool InUse(File& file) { return file.InUse(); }

bool InUse(const std::string& path) {
  std::unique_ptr<File> file;
  try {
    file = CurrentEnv().Open(path, {.nonblocking = true});
  } catch (const OsError&) {
    return false;
  }
  return file->InUse();
}

}  // namespace vesk::env
