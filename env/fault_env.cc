/*
 * Makes chosen file calls fail and imitates a crash that loses whatever was not flushed. Each
 * overridden call first passes Check, which counts it, applies the rules and may throw; only then
 * does it reach the wrapped Env or File. Before a file changes, its last flushed content is kept
 * in synced_, and a successful sync drops it again. Crash writes the kept contents back, after
 * which checked calls fail with EIO.
 */
#include "env/fault_env.h"

#include <array>
#include <utility>

#include "env/os_error.h"

namespace vesk::env {

namespace {

// One name may cover several methods: "open" also CreateUnique, "write" also Append, "sync" also
// SyncData, "remove" also RemoveFolder. The count must equal the rows, since a spare row would
// hold a null name for FileCallNamed to compare.
constexpr std::array<std::pair<const char*, FileCall>, 11> kCallNames{{
    {"open", FileCall::kOpen},
    {"read", FileCall::kRead},
    {"write", FileCall::kWrite},
    {"truncate", FileCall::kTruncate},
    {"sync", FileCall::kSync},
    {"info", FileCall::kInfo},
    {"rename", FileCall::kRename},
    {"remove", FileCall::kRemove},
    {"mkdir", FileCall::kCreateFolder},
    {"list", FileCall::kList},
    {"syncfolder", FileCall::kSyncFolder},
}};

// The whole content of a file, read through the layer below the faults (a file of its
// own: the writer's may be open for writing only).
std::string ContentOf(Env& env, const std::string& path) {
  try {
    return ReadAll(*env.Open(path, OpenOptions::Read()));
  } catch (const OsError&) {
    // A file that is missing or cannot be read counts as empty, so a crash cuts it to nothing.
    return "";
  }
}

// Calls not overridden here, such as TryLock and SetMode, go through unchecked and uncounted. The
// FaultEnv must outlive its Files.
class FaultFile final : public FileWrapper {
 public:
  FaultFile(FaultEnv& env, std::unique_ptr<File> target)
      : FileWrapper(std::move(target)), env_(env) {}

  std::size_t ReadAt(std::uint64_t offset, void* data, std::size_t size) override {
    env_.Check(FileCall::kRead, path());
    return FileWrapper::ReadAt(offset, data, size);
  }
  void WriteAt(std::uint64_t offset, const void* data, std::size_t size) override {
    env_.Check(FileCall::kWrite, path());
    // Comes after the check, so a refused write records nothing, and before the write, while the
    // old content is still there.
    env_.BeforeWrite(target());
    FileWrapper::WriteAt(offset, data, size);
  }
  void Append(const void* data, std::size_t size) override {
    env_.Check(FileCall::kWrite, path());
    env_.BeforeWrite(target());
    FileWrapper::Append(data, size);
  }
  void Truncate(std::uint64_t size) override {
    env_.Check(FileCall::kTruncate, path());
    env_.BeforeWrite(target());
    FileWrapper::Truncate(size);
  }
  void Sync() override {
    env_.Check(FileCall::kSync, path());
    FileWrapper::Sync();
    // Reached only when the sync succeeded; after a failed one the kept content stays, and a crash
    // still brings it back.
    env_.Synced(target());
  }
  void SyncData() override {
    env_.Check(FileCall::kSync, path());
    FileWrapper::SyncData();
    env_.Synced(target());
  }
  FileInfo Info() override {
    env_.Check(FileCall::kInfo, path());
    return FileWrapper::Info();
  }

 private:
  FaultEnv& env_;
};

}  // namespace

std::optional<FileCall> FileCallNamed(const std::string& name) {
  for (const auto& [text, call] : kCallNames) {
    if (name == text) return call;
  }
  return std::nullopt;
}

FaultEnv::FaultEnv(Env& target) : EnvWrapper(target) {}

void FaultEnv::Add(const FaultRule& rule) {
  std::lock_guard lock(mutex_);
  rules_.push_back({rule});
}

void FaultEnv::OnCrash(std::function<void()> action) {
  std::lock_guard lock(mutex_);
  on_crash_ = std::move(action);
}

int FaultEnv::Calls(FileCall call) const {
  std::lock_guard lock(mutex_);
  const auto it = calls_.find(call);
  return it == calls_.end() ? 0 : it->second;
}

void FaultEnv::Check(FileCall call, const std::string& path) {
  if (crashed_) throw OsError(EIO, path);
  bool crash = false;
  int error = 0;
  {
    std::lock_guard lock(mutex_);
    ++calls_[call];
    // The loop goes on after a match so that each matching rule counts the call. A crash outranks
    // an error, and among errors the first due rule wins.
    for (Rule& r : rules_) {
      if (r.rule.call != call || path.find(r.rule.path_part) == std::string::npos) continue;
      ++r.seen;
      // With nth = 3 the third matching call fails; a sticky rule also fails the fourth and those
      // after it.
      const bool due = r.seen == r.rule.nth || (r.rule.sticky && r.seen > r.rule.nth);
      if (!due) continue;
      r.fired = true;
      if (r.rule.crash) {
        crash = true;
      } else if (error == 0) {
        error = r.rule.error;
      }
    }
  }
  if (crash) {
    // Runs outside the lock above, because Crash takes the same mutex.
    Crash();
    std::function<void()> action;
    {
      std::lock_guard lock(mutex_);
      // Copied out so that the action runs without the lock and may itself call Calls or Add. By
      // then the files are already restored.
      action = on_crash_;
    }
    if (action) action();
    throw OsError(EIO, path);
  }
  if (error != 0) throw OsError(error, path);
}

void FaultEnv::BeforeWrite(File& file) {
  std::lock_guard lock(mutex_);
  // The first write since the last sync decides: flushed "A", then written "B" and "C", the file
  // goes back to "A".
  if (synced_.contains(file.path())) return;
  synced_[file.path()] = ContentOf(target(), file.path());
}

void FaultEnv::Synced(File& file) {
  std::lock_guard lock(mutex_);
  // The next write keeps the content again.
  synced_.erase(file.path());
}

void FaultEnv::Crash() {
  // Only the first caller restores. The flag is set before the restoring starts, so checked calls
  // that begin meanwhile already fail.
  if (crashed_.exchange(true)) return;
  std::map<std::string, std::string> images;
  {
    std::lock_guard lock(mutex_);
    images = std::move(synced_);
    synced_.clear();
  }
  for (const auto& [path, content] : images) {
    try {
      // Goes to the target, since this Env now refuses its own calls. It opens existing files
      // only, so a removed file is not made anew.
      const std::unique_ptr<File> file = target().Open(path, OpenOptions::ReadWrite());
      file->Truncate(content.size());
      file->WriteAt(0, content.data(), content.size());
      file->Sync();
    } catch (const OsError&) {
      // Renamed or removed since: its folder entry was taken as it happened.
    }
  }
}

std::unique_ptr<File> FaultEnv::Wrap(std::unique_ptr<File> file) {
  return std::make_unique<FaultFile>(*this, std::move(file));
}

std::unique_ptr<File> FaultEnv::Open(const std::string& path, const OpenOptions& options) {
  Check(FileCall::kOpen, path);
  if (options.truncate) {
    // A file emptied by its opening loses its content only once that is flushed.
    std::lock_guard lock(mutex_);
    if (!synced_.contains(path)) synced_[path] = ContentOf(target(), path);
  }
  return Wrap(target().Open(path, options));
}

std::unique_ptr<File> FaultEnv::CreateUnique(const std::string& prefix, std::string_view suffix) {
  // Rules are matched against the prefix alone, as the full name is not known yet; one that looks
  // for the suffix does not match here.
  Check(FileCall::kOpen, prefix);
  return Wrap(target().CreateUnique(prefix, suffix));
}

void FaultEnv::Rename(const std::string& from, const std::string& to) {
  // Rules see the new name, not the old one.
  Check(FileCall::kRename, to);
  target().Rename(from, to);
  std::lock_guard lock(mutex_);
  // What the old name lost when flushed is now the new name's to lose.
  if (const auto it = synced_.find(from); it != synced_.end()) {
    // A new file written as "a.tmp" and renamed to "a" without a sync is thus emptied by a crash,
    // under the name "a".
    synced_[to] = std::move(it->second);
    synced_.erase(it);
  } else {
    // The old file at this name was replaced by one with nothing unflushed, so its kept content
    // must not be written over the new file.
    synced_.erase(to);
  }
}

void FaultEnv::Remove(const std::string& path) {
  Check(FileCall::kRemove, path);
  target().Remove(path);
  std::lock_guard lock(mutex_);
  // Otherwise a later file of the same name would get the removed one's content in a crash.
  synced_.erase(path);
}

void FaultEnv::RemoveFolder(const std::string& path) {
  Check(FileCall::kRemove, path);
  target().RemoveFolder(path);
}

bool FaultEnv::CreateFolder(const std::string& path, mode_t mode) {
  Check(FileCall::kCreateFolder, path);
  return target().CreateFolder(path, mode);
}

std::vector<std::string> FaultEnv::List(const std::string& folder) {
  Check(FileCall::kList, folder);
  return target().List(folder);
}

void FaultEnv::SyncFolder(const std::string& folder) {
  Check(FileCall::kSyncFolder, folder);
  target().SyncFolder(folder);
}

}  // namespace vesk::env
