#include "env/temporary.h"

#include <ctime>
#include <vector>

#include "env/os_error.h"

namespace vesk::env {

namespace {

constexpr std::size_t kSuffixSize = 6;  // mkstemp's XXXXXX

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
  Env& env = CurrentEnv();
  const std::string prefix =
      FolderOf(target) + "/." + NameOf(target) + "." + std::string(tag) + "-";
  try {
    file_ = env.CreateUnique(prefix, "");
  } catch (const OsError& e) {
    throw OsError(e.errno_value(), target);
  }
  path_ = file_->path();
  file_->TryLock();
  // mkstemp makes the file private; the file it becomes gets what the caller asks.
  try {
    file_->SetMode(mode & ~env.Umask() & 07777);
  } catch (const OsError&) {
    // It stays private, which is never less safe.
  }
}

Temporary::~Temporary() {
  if (!path_.empty()) {
    try {
      CurrentEnv().Remove(path_);
    } catch (const OsError&) {
      // Gone already, or the folder went; a later run clears what is left.
    }
  }
  Release();
}

void Temporary::Release() { file_.reset(); }

void Temporary::ReplaceTarget(Durability durability) {
  Env& env = CurrentEnv();
  if (const std::optional<FileInfo> old = env.Stat(target_)) {
    // A replaced file keeps who may read and write it; only its content changes.
    try {
      file_->SetMode(old->mode);
    } catch (const OsError&) {
    }
    file_->SetOwner(old->owner, old->group);
  }
  try {
    // The content reaches the disk before the name does: a crash never leaves the target
    // named but torn.
    if (durability != Durability::kUnflushed) file_->Sync();
    env.Rename(path_, target_);
  } catch (const OsError& e) {
    throw OsError(e.errno_value(), target_);
  }
  path_.clear();
  Release();
  // The rename itself survives a crash.
  if (durability == Durability::kDurable) FsyncFolderOf(target_);
}

void RemoveAbandonedTemporaries(const std::string& folder, std::chrono::seconds min_age) {
  Env& env = CurrentEnv();
  std::vector<std::string> names;
  try {
    names = env.List(folder);
  } catch (const OsError&) {
    return;
  }
  const std::time_t now = std::time(nullptr);
  for (const std::string& name : names) {
    if (!IsTemporaryName(name, kSuffixSize) && !IsTemporaryName(name, 8)) continue;
    const std::string path = folder + "/" + name;
    try {
      const std::unique_ptr<File> file =
          env.Open(path, {.follow_links = false, .nonblocking = true});
      const FileInfo info = file->Info();
      // A lock that can be taken belongs to nobody: its writer is gone.
      // With no age asked, none is compared: a clock a tick apart must not spare a file.
      const bool old_enough = min_age.count() == 0 || now - info.modified.tv_sec >= min_age.count();
      if (info.kind == FileKind::kRegular && old_enough && file->TryLock()) {
        env.Remove(path);
      }
    } catch (const OsError&) {
      // Gone meanwhile, or not ours to remove.
    }
  }
}

void FsyncFolderOf(const std::string& path) {
  try {
    CurrentEnv().SyncFolder(FolderOf(path));
  } catch (const OsError&) {
    // Best effort: some file systems cannot flush a folder.
  }
}

}  // namespace vesk::env
