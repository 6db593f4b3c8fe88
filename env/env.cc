/*
 * Holds the process-wide choice of file layer and the path and file helpers built on it. The
 * helpers that touch the disk fetch the layer through CurrentEnv, so an Env installed by ScopedEnv
 * sees their calls as well. FolderOf and NameOf work on the text of the path alone.
 */
#include "env/env.h"

#include <atomic>
#include <filesystem>
#include <random>

#include "env/os_error.h"

namespace vesk::env {

namespace {
std::atomic<Env*> current{nullptr};
}  // namespace

Env& CurrentEnv() {
  Env* env = current.load(std::memory_order_acquire);
  return env != nullptr ? *env : PosixEnv();
}

// The swap affects all threads, and `env` must outlive this object. Nested scopes have to end in
// reverse order, since each puts back the Env it found.
ScopedEnv::ScopedEnv(Env& env) : previous_(current.exchange(&env, std::memory_order_acq_rel)) {}

ScopedEnv::~ScopedEnv() { current.store(previous_, std::memory_order_release); }

std::string ReadAll(File& file) {
  std::string text;
  std::string piece(std::size_t{64} << 10, '\0');
  for (;;) {
    // The length read so far is also the next offset, and a read of zero bytes marks the end.
    const std::size_t n = file.ReadAt(text.size(), piece.data(), piece.size());
    if (n == 0) break;
    text.append(piece, 0, n);
  }
  return text;
}

std::string ReadWholeFile(const std::string& path) {
  return ReadAll(*CurrentEnv().Open(path, OpenOptions::Read()));
}

// Strips parts off the end until what remains can be resolved, then appends them again. If /data
// links to /srv and /data/new is missing, "/data/new/x" becomes "/srv/new/x".
std::string WeaklyCanonical(const std::string& path) {
  const std::filesystem::path p(path);
  std::filesystem::path existing = p;
  std::filesystem::path rest;
  Env& env = CurrentEnv();
  while (true) {
    const std::string here = existing.empty() ? "." : existing.string();
    // A part that is not there cannot resolve: asked first, it costs no failed walk and no
    // exception, which a path whose file is yet to be made would otherwise pay each time.
    if (env.Stat(here)) {
      try {
        const std::filesystem::path resolved = env.Canonical(here);
        return (rest.empty() ? resolved : resolved / rest).lexically_normal().string();
      } catch (const OsError&) {
      }
    }
    // Only a root or an empty path is left, so there is nothing more to strip.
    if (!existing.has_relative_path()) return p.lexically_normal().string();
    // A trailing slash leaves an empty name, which must not be added to `rest`.
    if (!existing.filename().empty()) {
      rest = rest.empty() ? existing.filename() : existing.filename() / rest;
    }
    existing = existing.parent_path();
  }
}

void RemoveTree(const std::string& path) {
  Env& env = CurrentEnv();
  const std::optional<FileInfo> info = env.StatLink(path);
  if (!info) return;
  if (info->kind == FileKind::kFolder) {
    // Children go first, because RemoveFolder takes only an empty folder.
    for (const std::string& name : env.List(path)) RemoveTree(path + "/" + name);
    env.RemoveFolder(path);
  } else {
    env.Remove(path);
  }
}

std::string CreateUniqueFolder(const std::string& prefix) {
  static constexpr char kLetters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device device;
  // Both bounds are inclusive and sizeof counts the terminating null: 63 - 2 = 61, the index of
  // the last character.
  std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
  Env& env = CurrentEnv();
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string path = prefix;
    for (int i = 0; i < 6; ++i) path += kLetters[pick(device)];
    // False means the name is taken, so another one is tried; other errors leave as exceptions.
    if (env.CreateFolder(path, 0700)) return path;
  }
  throw OsError(EEXIST, prefix);
}

std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  // Keeps the slash of the root: "/a" gives "/", while "/a/b" gives "/a".
  return slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
}

std::string NameOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace vesk::env
