#pragma once

// Temporary files beside their targets, and what a killed run left of them.
//
// Every temporary the program makes is named ".<target name>.<tag>-XXXXXX" in the folder
// of its target (hidden, and on the target's file system so that a rename can put it in
// place) and is held under an exclusive flock lock for as long as it is being made. A
// killed process leaves its temporaries behind, but not their locks: a temporary whose
// lock anybody can take is abandoned, and RemoveAbandonedTemporaries clears it.
//
// To add a kind of temporary, give it a tag in kTemporaryTags; the clean-up then knows it.

#include <sys/types.h>

#include <array>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "env/env.h"

namespace vesk::env {

// The tags of every temporary the program makes:
//   vesk      a copy that replaces a file (the workgroup file)
//   restore   a database or log file that a restore renames into place
//   image     a database image that a backup is made from
//   backup    a backup file before it is renamed into place
//   snapshot  a private copy of a staged file, read instead of it
//   genuine   the stand-in file a genuine Jet file is imported into
inline constexpr std::array<std::string_view, 6> kTemporaryTags = {"vesk",   "restore",  "image",
                                                                   "backup", "snapshot", "genuine"};

class Temporary {
 public:
  // A new, empty temporary beside `target`, with the permissions `mode` less the umask.
  // Throws OsError (about `target`) when it cannot be made.
  Temporary(const std::string& target, std::string_view tag, mode_t mode = 0666);
  // Removes the file unless it went into place or was kept.
  ~Temporary();
  Temporary(const Temporary&) = delete;
  Temporary& operator=(const Temporary&) = delete;

  File& file() { return *file_; }
  const std::string& path() const { return path_; }
  const std::string& target() const { return target_; }

  // kDurable flushes the file before the rename and the folder after it: after a crash the
  // target is the new file, whole. kWhole flushes only the file: after a crash the target
  // is the old file or the new one, each whole; for a rename that a later durable replace
  // in the same folder makes durable too, or whose loss costs no safety. kUnflushed only
  // renames: for a file whose content nothing reads back, whose rename a later durable
  // replace in the same folder makes durable too.
  enum class Durability { kDurable, kWhole, kUnflushed };

  // The atomic replace: gives the file the permissions and owner of the file it replaces
  // (when there is one) and renames it over the target, flushed as `durability` says.
  // The target is whole before and after; a failure leaves it as it was. Throws OsError.
  void ReplaceTarget(Durability durability = Durability::kDurable);

 private:
  void Release();

  std::string target_;
  std::string path_;
  std::unique_ptr<File> file_;
};

// Removes every temporary of the program in `folder` that no live process holds. A
// temporary is named before it is locked: in a folder where another run may be making
// one at this moment, `min_age` spares those younger than that.
void RemoveAbandonedTemporaries(const std::string& folder,
                                std::chrono::seconds min_age = std::chrono::seconds(0));

// Flushes the folder that holds `path` (a rename is durable only then); best effort.
void FsyncFolderOf(const std::string& path);

}  // namespace vesk::env
