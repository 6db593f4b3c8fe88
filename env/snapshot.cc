/*
 * Copies a file into a temporary and accepts the copy only if the source's size and times are the
 * same before and after. Otherwise the temporary is dropped, which removes it, and a new one is
 * made, up to three times. The source stays open throughout, so each attempt reads the same file
 * even if its name is replaced.
 */
#include "env/snapshot.h"

#include <cerrno>

#include "env/os_error.h"

namespace vesk::env {

namespace {

constexpr int kAttempts = 3;

bool SameVersion(const FileInfo& a, const FileInfo& b) {
  return a.size == b.size && a.modified.tv_sec == b.modified.tv_sec &&
         a.modified.tv_nsec == b.modified.tv_nsec && a.changed.tv_sec == b.changed.tv_sec &&
         a.changed.tv_nsec == b.changed.tv_nsec;
}

}  // namespace

std::unique_ptr<Temporary> TakeSnapshot(const std::string& source, const std::string& beside) {
  Env& env = CurrentEnv();
  const std::unique_ptr<File> in = env.Open(source, OpenOptions::Read());
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const FileInfo before = in->Info();
    auto snapshot = std::make_unique<Temporary>(beside, "snapshot", 0600);
    try {
      env.CopyContent(*in, snapshot->file(), before.size);
    } catch (const OsError& e) {
      // Only EAGAIN, a source that became shorter, is worth another attempt.
      if (e.errno_value() != EAGAIN) throw OsError(e.errno_value(), snapshot->target());
      continue;
    }
    if (SameVersion(before, in->Info())) return snapshot;
  }
  throw OsError(EAGAIN, source);
}

}  // namespace vesk::env
