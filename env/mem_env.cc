/*
 * Paths are resolved against a tree of shared nodes: a folder maps each entry's name to a node,
 * and two names mapped to one node make a hard link. The path calls turn a path into a folder, a
 * last name and a node, then read or edit that folder's map under one mutex. An open file keeps
 * its own reference to the node and to the shared state, so it goes on working after its name is
 * renamed or removed, and even after the environment is gone. The mutex is not recursive: the
 * state's helpers expect it to be held, and code that calls a locking method must not hold it.
 */
#include "env/mem_env.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <deque>
#include <map>
#include <mutex>
#include <random>
#include <utility>

#include "env/os_error.h"

namespace vesk::env {

namespace {

constexpr dev_t kDevice = 0x4d454d;  // one device for the whole tree
constexpr int kMaxLinkHops = 40;     // as Linux's ELOOP limit

// The coarse clock, as the kernel stamps files with: the fine one runs up to a tick ahead
// of time(), and a file made just now would look made in the next second.
timespec Now() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME_COARSE, &now);
  return now;
}

// A file, folder or link apart from its names, which live in the `children` of the folders above.
// The kind decides which of `content`, `link_target` and `children` is used. A node lives as long
// as a folder entry or an open file refers to it.
struct Node {
  FileKind kind = FileKind::kRegular;
  ino_t inode = 0;
  mode_t mode = 0;
  uid_t owner = 0;
  gid_t group = 0;
  std::string content;                                    // a file's bytes
  std::string link_target;                                // a link's text
  std::map<std::string, std::shared_ptr<Node>> children;  // a folder's entries
  std::map<std::string, std::string> attributes;
  timespec modified{};
  timespec changed{};
  // Compared but never dereferenced. The holder clears it when destroyed, otherwise a later file
  // allocated at the same address would pass for the holder.
  const void* flock_holder = nullptr;  // the open File that holds the flock lock
  bool record_locked_elsewhere = false;
};

// Empty parts are dropped, so "/a//b/" and "a/b" both give {"a", "b"}, and "/" gives no parts. "."
// and ".." are kept, because their meaning depends on the folder the walk has reached.
std::vector<std::string> Split(const std::string& path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (end > start) parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

}  // namespace

// Owned jointly by the environment and the files opened from it, which all lock the same mutex.
// The functions in here take no lock themselves.
struct MemEnv::State {
  std::mutex mutex;
  std::shared_ptr<Node> root;
  // The root is the first node made and takes 2; the count only goes up, so a new file never gets
  // the identity of a removed one.
  ino_t next_inode = 2;
  mode_t umask = 022;
  std::uint64_t free_space = UINT64_MAX;
  // The fixed seed gives each environment the same sequence of unique names, so a test run can be
  // repeated.
  std::mt19937 random{20241217};

  // What a path reaches: the folder holding the last part and its name, and the node
  // there (null when absent). `parent` is null only for a path that names "/" itself.
  struct Found {
    std::shared_ptr<Node> parent;
    std::string name;
    std::shared_ptr<Node> node;
    // Filled in for an absent last part too, so it does not prove that anything is there.
    std::string canonical;
  };

  // The node is in no folder until the caller enters it in one. The umask is the caller's business
  // too: it applies to files and folders, while links keep their full 0777.
  std::shared_ptr<Node> NewNode(FileKind kind, mode_t mode) {
    auto node = std::make_shared<Node>();
    node->kind = kind;
    node->inode = next_inode++;
    node->mode = mode & 07777;
    node->modified = node->changed = Now();
    return node;
  }

  // Links before the last part are always followed; the last one when `follow_last`.
  // Throws ENOENT for a missing folder on the way, ENOTDIR for a file used as one,
  // ELOOP for too many links.
  Found Resolve(const std::string& path, bool follow_last) {
    if (path.empty()) throw OsError(ENOENT, path);
    const std::vector<std::string> parts = Split(path);
    // `rest` queues the parts still to walk and `chain` stacks the folders entered. Take "/a/l/c"
    // where l is a link to "../b": after a is entered, l is replaced by its target, leaving [..,
    // b, c]; ".." pops a, b is entered, and c is the last part, with "/b/c" as its canonical path.
    std::deque<std::string> rest(parts.begin(), parts.end());
    std::vector<std::pair<std::string, std::shared_ptr<Node>>> chain;  // below the root
    int hops = 0;
    // A link that is followed is never put on the chain, so joining the chain's names gives a path
    // free of links.
    auto canonical = [&chain](const std::string& last) {
      std::string text;
      for (const auto& [name, node] : chain) text += "/" + name;
      if (!last.empty()) text += "/" + last;
      return text.empty() ? std::string("/") : text;
    };
    while (!rest.empty()) {
      const std::string name = rest.front();
      rest.pop_front();
      if (name == ".") continue;
      if (name == "..") {
        // At the root ".." stays at the root. Since links have been replaced by their targets,
        // this goes to the parent of the folder really reached, not back to where the link stood.
        if (!chain.empty()) chain.pop_back();
        continue;
      }
      const std::shared_ptr<Node> folder = chain.empty() ? root : chain.back().second;
      // A file used as a folder is noticed here, one part late, when the next name is about to be
      // looked up in it.
      if (folder->kind != FileKind::kFolder) throw OsError(ENOTDIR, path);
      // A following "." counts as a part: for an absent "new", "a/new/." fails with ENOENT, while
      // "a/new" returns the folder and the name.
      const bool last = rest.empty();
      const auto it = folder->children.find(name);
      if (it == folder->children.end()) {
        if (!last) throw OsError(ENOENT, path);
        // Not an error, since calls that create something need the folder and the free name. When
        // a dangling link was followed, these are the folder and name of its target, so creating
        // through the link makes the target.
        return {folder, name, nullptr, canonical(name)};
      }
      const std::shared_ptr<Node> node = it->second;
      if (node->kind == FileKind::kLink && (!last || follow_last)) {
        // Counts the links of the whole walk: the 40th is still followed and the 41st throws,
        // which is what ends a link that points to itself.
        if (++hops > kMaxLinkHops) throw OsError(ELOOP, path);
        const std::vector<std::string> target = Split(node->link_target);
        rest.insert(rest.begin(), target.begin(), target.end());
        // An absolute target starts again at the root. A relative one goes on from the chain,
        // which at this point ends with the folder holding the link.
        if (node->link_target.starts_with('/')) chain.clear();
        continue;
      }
      if (last) return {folder, name, node, canonical(name)};
      chain.emplace_back(name, node);
    }
    // The loop ran out without a last name to look up: the path named the root or ended in "." or
    // "..". For "/a/b/.." the chain is [a], so the node is a, the parent is the root and the
    // canonical path is "/a".
    const std::shared_ptr<Node> node = chain.empty() ? root : chain.back().second;
    // The null parent is how the calls that rename or remove recognise the root.
    if (chain.empty()) return {nullptr, "", node, "/"};
    const std::string name = chain.back().first;
    chain.pop_back();
    const std::shared_ptr<Node> parent = chain.empty() ? root : chain.back().second;
    return {parent, name, node, canonical(name)};
  }

  // The node a path reaches; ENOENT when there is none.
  std::shared_ptr<Node> Existing(const std::string& path, bool follow_last) {
    Found found = Resolve(path, follow_last);
    if (!found.node) throw OsError(ENOENT, path);
    return found.node;
  }

  static FileInfo InfoOf(const Node& node) {
    FileInfo info;
    info.id = FileId{kDevice, node.inode};
    info.kind = node.kind;
    info.mode = node.mode;
    info.owner = node.owner;
    info.group = node.group;
    switch (node.kind) {
      case FileKind::kRegular:
        info.size = node.content.size();
        break;
      case FileKind::kLink:
        info.size = node.link_target.size();
        break;
      default:
        // A folder reports a fixed size, however many entries it has.
        info.size = 4096;
    }
    info.modified = node.modified;
    info.changed = node.changed;
    return info;
  }

  // ENOTDIR and ELOOP also come back as nothing, just like a missing file, as the POSIX layer
  // answers for any failed stat.
  std::optional<FileInfo> StatOf(const std::string& path, bool follow_last) {
    try {
      const Found found = Resolve(path, follow_last);
      if (!found.node) return std::nullopt;
      return InfoOf(*found.node);
    } catch (const OsError&) {
      return std::nullopt;
    }
  }
};

namespace {

// Reads, writes and locks go to the node, not to the name. The path is the text given at opening,
// used for path() and in errors, and does not follow a rename.
class MemFile final : public File {
 public:
  MemFile(std::shared_ptr<MemEnv::State> state, std::shared_ptr<Node> node, std::string path,
          OpenOptions::Access access)
      : state_(std::move(state)), node_(std::move(node)), path_(std::move(path)), access_(access) {}
  // Destroying the file is the only way its flock lock is given up. The mutex outlives this body
  // because `state_` is released after it.
  ~MemFile() override {
    const std::lock_guard lock(state_->mutex);
    if (node_->flock_holder == this) node_->flock_holder = nullptr;
  }
  MemFile(const MemFile&) = delete;
  MemFile& operator=(const MemFile&) = delete;

  const std::string& path() const override { return path_; }

  std::size_t ReadAt(std::uint64_t offset, void* data, std::size_t size) override {
    const std::lock_guard lock(state_->mutex);
    // A folder may be opened for reading, which Info and SetMode need, but it has no bytes to
    // give.
    if (node_->kind == FileKind::kFolder) throw OsError(EISDIR, path_);
    if (access_ == OpenOptions::Access::kWrite) throw OsError(EBADF, path_);
    const std::string& content = node_->content;
    // With this check done, the subtraction below cannot wrap. Near the end the count comes back
    // short: 10 bytes of content, offset 8 and size 4 give 2.
    if (offset >= content.size()) return 0;
    const std::size_t n = std::min<std::uint64_t>(size, content.size() - offset);
    std::memcpy(data, content.data() + offset, n);
    return n;
  }

  void WriteAt(std::uint64_t offset, const void* data, std::size_t size) override {
    const std::lock_guard lock(state_->mutex);
    CheckWritable();
    std::string& content = node_->content;
    // A write beyond the end fills the gap with zero bytes: 2 bytes at offset 5 of a 3-byte file
    // make it 7 long, with bytes 3 and 4 zero. A write inside the file never shortens it.
    if (content.size() < offset + size) content.resize(offset + size);
    std::memcpy(content.data() + offset, data, size);
    Touched();
  }

  void Append(const void* data, std::size_t size) override {
    const std::lock_guard lock(state_->mutex);
    CheckWritable();
    // The end is found and extended under one lock, so appends through several open files do not
    // overwrite each other.
    node_->content.append(static_cast<const char*>(data), size);
    Touched();
  }

  void Truncate(std::uint64_t size) override {
    const std::lock_guard lock(state_->mutex);
    // Comes before the common check, which would answer EBADF: ftruncate reports EINVAL for a
    // descriptor not open for writing.
    if (access_ == OpenOptions::Access::kRead) throw OsError(EINVAL, path_);
    CheckWritable();
    node_->content.resize(size);
    Touched();
  }

  // Nothing is lost in memory: flushing has nothing to do.
  void Sync() override {}
  void SyncData() override {}
  void StartWriteBack(std::uint64_t, std::uint64_t) override {}

  FileInfo Info() override {
    const std::lock_guard lock(state_->mutex);
    return MemEnv::State::InfoOf(*node_);
  }

  bool TryLock() override {
    const std::lock_guard lock(state_->mutex);
    // The holder may ask again and succeeds each time.
    if (node_->flock_holder != nullptr && node_->flock_holder != this) return false;
    node_->flock_holder = this;
    return true;
  }

  bool InUse() override {
    const std::lock_guard lock(state_->mutex);
    // Asked first, so that a record lock held elsewhere gives the answer without this file taking
    // the flock lock.
    if (node_->record_locked_elsewhere) return true;
    if (node_->flock_holder != nullptr && node_->flock_holder != this) return true;
    node_->flock_holder = this;
    return false;
  }

  // Needs no write access, so a file opened for reading can have its mode set. As with chmod, only
  // the change time moves, not the modification time.
  void SetMode(mode_t mode) override {
    const std::lock_guard lock(state_->mutex);
    node_->mode = mode & 07777;
    node_->changed = Now();
  }

  void SetOwner(uid_t owner, gid_t group) override {
    const std::lock_guard lock(state_->mutex);
    node_->owner = owner;
    node_->group = group;
    node_->changed = Now();
  }

  void SetModified(const timespec& modified) override {
    const std::lock_guard lock(state_->mutex);
    node_->modified = modified;
    node_->changed = Now();
  }

 private:
  // Expects the mutex to be held. It looks at how the file was opened, not at the mode bits, so a
  // change of mode does not affect files already open.
  void CheckWritable() const {
    if (access_ == OpenOptions::Access::kRead) throw OsError(EBADF, path_);
    if (node_->kind == FileKind::kFolder) throw OsError(EISDIR, path_);
  }
  void Touched() { node_->modified = node_->changed = Now(); }

  std::shared_ptr<MemEnv::State> state_;
  std::shared_ptr<Node> node_;
  std::string path_;
  OpenOptions::Access access_;
};

}  // namespace

MemEnv::MemEnv() : state_(std::make_shared<State>()) {
  // The root has no entry in any folder; the walk in Resolve starts from this pointer.
  state_->root = state_->NewNode(FileKind::kFolder, 0755);
}

MemEnv::~MemEnv() = default;

void MemEnv::MakeFolders(const std::string& path) {
  std::string partial;
  for (const std::string& part : Split(path)) {
    partial += "/" + part;
    // A false answer means the name is taken already and is ignored, so existing folders are
    // passed over. The umask applies: the default 022 leaves 0755 whole.
    CreateFolder(partial, 0755);
  }
}

void MemEnv::WriteFile(const std::string& path, std::string_view content, mode_t mode) {
  const std::unique_ptr<File> file = Open(path, {.access = OpenOptions::Access::kWrite,
                                                 .create = OpenOptions::Create::kIfMissing,
                                                 .truncate = true});
  file->WriteAt(0, content.data(), content.size());
  // Set explicitly because the mode given at opening counts only for a new file and is cut by the
  // umask; this way an existing file gets exactly `mode` as well.
  file->SetMode(mode);
}

std::string MemEnv::ReadFile(const std::string& path) {
  return ReadAll(*Open(path, OpenOptions::Read()));
}

void MemEnv::SetMode(const std::string& path, mode_t mode) {
  Open(path, OpenOptions::Read())->SetMode(mode);
}

void MemEnv::MakeLink(const std::string& target, const std::string& link) {
  const std::lock_guard lock(state_->mutex);
  // The last part is not followed, so a link already at this name counts as existing even when it
  // points nowhere. The target's existence is not checked.
  const State::Found found = state_->Resolve(link, false);
  if (found.node) throw OsError(EEXIST, link);
  const std::shared_ptr<Node> node = state_->NewNode(FileKind::kLink, 0777);
  node->link_target = target;
  // The parent cannot be null here: only the root has none, and the root always has a node, which
  // the check above has refused.
  found.parent->children[found.name] = node;
}

void MemEnv::MakeHardLink(const std::string& existing, const std::string& name) {
  const std::lock_guard lock(state_->mutex);
  const std::shared_ptr<Node> node = state_->Existing(existing, false);
  // A second name for a folder could make the tree contain itself.
  if (node->kind == FileKind::kFolder) throw OsError(EPERM, existing);
  const State::Found found = state_->Resolve(name, false);
  if (found.node) throw OsError(EEXIST, name);
  // Both entries now share one node, so content, mode, attributes and locks are common to the two
  // names.
  found.parent->children[found.name] = node;
}

void MemEnv::SetAttribute(const std::string& path, const std::string& name,
                          std::string_view value) {
  const std::lock_guard lock(state_->mutex);
  state_->Existing(path, true)->attributes[name] = std::string(value);
}

void MemEnv::SetRecordLockedElsewhere(const std::string& path, bool locked) {
  const std::lock_guard lock(state_->mutex);
  state_->Existing(path, true)->record_locked_elsewhere = locked;
}

void MemEnv::SetUmask(mode_t mask) {
  const std::lock_guard lock(state_->mutex);
  state_->umask = mask & 0777;
}

std::unique_ptr<File> MemEnv::Open(const std::string& path, const OpenOptions& options) {
  const std::lock_guard lock(state_->mutex);
  const State::Found found = state_->Resolve(path, options.follow_links);
  std::shared_ptr<Node> node = found.node;
  const bool writes = options.access != OpenOptions::Access::kRead;
  if (!node) {
    if (options.create == OpenOptions::Create::kExisting) throw OsError(ENOENT, path);
    // The umask cuts only what is newly made: 0666 with a mask of 022 gives 0644.
    node = state_->NewNode(FileKind::kRegular, options.mode & ~state_->umask);
    found.parent->children[found.name] = node;
    found.parent->modified = found.parent->changed = Now();
  } else {
    // Tested before the kind, so a call that insists on a new file gets EEXIST whatever holds the
    // name.
    if (options.create == OpenOptions::Create::kNew) throw OsError(EEXIST, path);
    // Resolve returns a link only when told not to follow the last part, and ELOOP is what
    // O_NOFOLLOW gives for one.
    if (node->kind == FileKind::kLink) throw OsError(ELOOP, path);
    if (node->kind == FileKind::kFolder && writes) throw OsError(EISDIR, path);
    // Truncation without write access is ignored. The node stays the same, so other files open on
    // it see the content vanish.
    if (options.truncate && writes && node->kind == FileKind::kRegular) {
      node->content.clear();
      node->modified = node->changed = Now();
    }
  }
  return std::make_unique<MemFile>(state_, node, path, options.access);
}

std::unique_ptr<File> MemEnv::CreateUnique(const std::string& prefix, std::string_view suffix) {
  static constexpr std::string_view kLetters =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (;;) {
    std::string name = prefix;
    {
      // Held only while the letters are drawn, because Open takes the same mutex and would
      // deadlock.
      const std::lock_guard lock(state_->mutex);
      std::uniform_int_distribution<std::size_t> pick(0, kLetters.size() - 1);
      for (int i = 0; i < 6; ++i) name += kLetters[pick(state_->random)];
    }
    name += suffix;
    try {
      std::unique_ptr<File> file = Open(name, {.access = OpenOptions::Access::kReadWrite,
                                               .create = OpenOptions::Create::kNew,
                                               .follow_links = false});
      // Private to its owner whatever the umask, as mkstemp makes it.
      file->SetMode(0600);
      return file;
    } catch (const OsError& e) {
      // A taken name is simply drawn again. Other failures would recur with any letters, so they
      // are passed on under the prefix the caller knows.
      if (e.errno_value() != EEXIST) throw OsError(e.errno_value(), prefix);
    }
  }
}

// Works through the two files' own calls, each locking for itself, so the copy as a whole is not
// atomic. 150000 bytes go in pieces of 65536, 65536 and 18928. The destination is not cut, so
// anything it holds beyond `size` stays.
void MemEnv::CopyContent(File& from, File& to, std::uint64_t size) {
  std::string buffer(1 << 16, '\0');
  for (std::uint64_t done = 0; done < size;) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(size - done, buffer.size()));
    const std::size_t n = from.ReadAt(done, buffer.data(), want);
    if (n == 0) throw OsError(EAGAIN, from.path());  // the source became shorter meanwhile
    to.WriteAt(done, buffer.data(), n);
    done += n;
  }
}

std::optional<FileInfo> MemEnv::Stat(const std::string& path) {
  const std::lock_guard lock(state_->mutex);
  return state_->StatOf(path, true);
}

std::optional<FileInfo> MemEnv::StatLink(const std::string& path) {
  const std::lock_guard lock(state_->mutex);
  return state_->StatOf(path, false);
}

bool MemEnv::CanExecute(const std::string& path) {
  const std::lock_guard lock(state_->mutex);
  const std::optional<FileInfo> info = state_->StatOf(path, true);
  // As for root: a folder always, a file with any execute bit.
  return info && (info->kind == FileKind::kFolder || (info->mode & 0111) != 0);
}

// An unreachable file and an absent attribute give the same answer.
std::optional<std::string> MemEnv::ReadAttribute(const std::string& path, const std::string& name) {
  const std::lock_guard lock(state_->mutex);
  try {
    const State::Found found = state_->Resolve(path, true);
    if (!found.node) return std::nullopt;
    const auto it = found.node->attributes.find(name);
    if (it == found.node->attributes.end()) return std::nullopt;
    return it->second;
  } catch (const OsError&) {
    return std::nullopt;
  }
}

std::string MemEnv::ReadLink(const std::string& path) {
  const std::lock_guard lock(state_->mutex);
  const std::shared_ptr<Node> node = state_->Existing(path, false);
  if (node->kind != FileKind::kLink) throw OsError(EINVAL, path);
  return node->link_target;
}

std::string MemEnv::Canonical(const std::string& path) {
  const std::lock_guard lock(state_->mutex);
  const State::Found found = state_->Resolve(path, true);
  // Resolve accepts an absent last part, but realpath, which this stands for, requires the whole
  // path to exist.
  if (!found.node) throw OsError(ENOENT, path);
  return found.canonical;
}

void MemEnv::Rename(const std::string& from, const std::string& to) {
  const std::lock_guard lock(state_->mutex);
  try {
    // Neither last part is followed: a link is moved as a link, and a link at the destination is
    // replaced rather than its target.
    const State::Found source = state_->Resolve(from, false);
    if (!source.node) throw OsError(ENOENT, to);
    const State::Found target = state_->Resolve(to, false);
    if (!source.parent || !target.parent) throw OsError(EBUSY, to);
    // Has to come before the erase below, which would otherwise drop one of the two names.
    if (target.node == source.node) return;  // two names of one file: nothing happens
    // These checks come before the first edit, so a refused rename leaves both folders as they
    // were.
    if (target.node) {
      const bool folder = source.node->kind == FileKind::kFolder;
      if (folder && target.node->kind != FileKind::kFolder) throw OsError(ENOTDIR, to);
      if (!folder && target.node->kind == FileKind::kFolder) throw OsError(EISDIR, to);
      if (folder && !target.node->children.empty()) throw OsError(ENOTEMPTY, to);
    }
    const std::shared_ptr<Node> node = source.node;
    // Both edits happen under one lock, so no other thread sees the file under both names or
    // neither. Files open on a replaced node keep reading its old content.
    source.parent->children.erase(source.name);
    target.parent->children[target.name] = node;
    node->changed = Now();
    source.parent->modified = target.parent->modified = Now();
  } catch (const OsError& e) {
    // As the POSIX layer does, the failure names the destination.
    throw OsError(e.errno_value(), to);
  }
}

void MemEnv::Remove(const std::string& path) {
  const std::lock_guard lock(state_->mutex);
  const State::Found found = state_->Resolve(path, false);
  if (!found.node) throw OsError(ENOENT, path);
  if (!found.parent || found.node->kind == FileKind::kFolder) throw OsError(EISDIR, path);
  // Takes away one name only; the content remains for other hard links and open files.
  found.parent->children.erase(found.name);
  found.parent->modified = found.parent->changed = Now();
}

void MemEnv::RemoveFolder(const std::string& path) {
  const std::lock_guard lock(state_->mutex);
  const State::Found found = state_->Resolve(path, false);
  if (!found.node) throw OsError(ENOENT, path);
  // A link to a folder ends here as well, since it is not followed.
  if (found.node->kind != FileKind::kFolder) throw OsError(ENOTDIR, path);
  if (!found.parent) throw OsError(EBUSY, path);
  if (!found.node->children.empty()) throw OsError(ENOTEMPTY, path);
  found.parent->children.erase(found.name);
  found.parent->modified = found.parent->changed = Now();
}

bool MemEnv::CreateFolder(const std::string& path, mode_t mode) {
  const std::lock_guard lock(state_->mutex);
  const State::Found found = state_->Resolve(path, false);
  // Anything at the name counts, a file or a dangling link too, as mkdir's EEXIST does.
  if (found.node) return false;
  found.parent->children[found.name] = state_->NewNode(FileKind::kFolder, mode & ~state_->umask);
  found.parent->modified = found.parent->changed = Now();
  return true;
}

std::vector<std::string> MemEnv::List(const std::string& folder) {
  const std::lock_guard lock(state_->mutex);
  const std::shared_ptr<Node> node = state_->Existing(folder, true);
  if (node->kind != FileKind::kFolder) throw OsError(ENOTDIR, folder);
  std::vector<std::string> names;
  // The map yields the names sorted. A real folder promises no order, so callers must not rely on
  // it.
  for (const auto& [name, child] : node->children) names.push_back(name);
  return names;
}

void MemEnv::SyncFolder(const std::string& folder) {
  const std::lock_guard lock(state_->mutex);
  // There is nothing to flush, but a bad path still fails as it would on disk.
  if (state_->Existing(folder, true)->kind != FileKind::kFolder) throw OsError(ENOTDIR, folder);
}

mode_t MemEnv::Umask() {
  const std::lock_guard lock(state_->mutex);
  return state_->umask;
}

void MemEnv::SetFreeSpace(std::uint64_t bytes) {
  const std::lock_guard lock(state_->mutex);
  state_->free_space = bytes;
}

std::uint64_t MemEnv::FreeSpace(const std::string& folder) {
  const std::lock_guard lock(state_->mutex);
  if (state_->Existing(folder, true)->kind != FileKind::kFolder) throw OsError(ENOTDIR, folder);
  return state_->free_space;
}

}  // namespace vesk::env
