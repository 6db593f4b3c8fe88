/*
 * Stands between a plan and the file system: the overridden calls that change something go through
 * CheckWrite first, which lets them reach the wrapped layer only below the temporary folders
 * collected in the constructor. Opening an existing file for writing is not refused by itself; the
 * handle comes back wrapped, and the refusal waits for the first change made through it.
 */
#include "tools/veskdb/plan_env.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstdlib>

#include "dataaccess/jet/genuine_open.h"
#include "env/os_error.h"
#include "platform/printable.h"

namespace vesk::veskdb {

namespace {

// A file opened for writing: each change is asked first.
class PlanFile : public env::FileWrapper {
 public:
  PlanFile(std::unique_ptr<env::File> target, PlanEnv& env)
      : FileWrapper(std::move(target)), env_(env) {}

  void WriteAt(std::uint64_t offset, const void* data, std::size_t size) override {
    env_.CheckWrite(path());
    target().WriteAt(offset, data, size);
  }
  void Append(const void* data, std::size_t size) override {
    env_.CheckWrite(path());
    target().Append(data, size);
  }
  void Truncate(std::uint64_t size) override {
    env_.CheckWrite(path());
    target().Truncate(size);
  }
  void SetMode(mode_t mode) override {
    env_.CheckWrite(path());
    target().SetMode(mode);
  }
  void SetOwner(uid_t owner, gid_t group) override {
    env_.CheckWrite(path());
    target().SetOwner(owner, group);
  }
  void SetModified(const timespec& modified) override {
    env_.CheckWrite(path());
    target().SetModified(modified);
  }

 private:
  // Borrowed, so a file must not outlive the PlanEnv that opened it.
  PlanEnv& env_;
};

}  // namespace

PlanEnv::PlanEnv(env::Env& target, PlanWrites& writes) : EnvWrapper(target), writes_(writes) {
  // Built as SideScratch builds its folder's name, or the scratch instance's own writes would be
  // refused: TMPDIR=/var/tmp gives the prefix /var/tmp/veskdb-plan-, and an empty TMPDIR counts as
  // unset.
  const char* tmp = std::getenv("TMPDIR");
  const std::string folder = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
  writable_.push_back(folder + "/veskdb-plan-");
  // Paths may also come with symbolic links resolved, so that spelling is accepted too; if the
  // folder cannot be resolved, the literal prefix stands alone.
  try {
    writable_.push_back(target.Canonical(folder) + "/veskdb-plan-");
  } catch (const env::OsError&) {
  }
  genuine_folder_ = jet::GenuineTemporaryFolder();
}

void PlanEnv::CheckWrite(const std::string& path) {
  for (const std::string& prefix : writable_) {
    if (path.starts_with(prefix)) return;
  }
  // The added slash keeps siblings out: for a folder /tmp/g, /tmp/g/a passes and /tmp/gx does not.
  if (path == genuine_folder_ || path.starts_with(genuine_folder_ + "/")) return;
  // Marked before the throw, so that code which catches the error cannot hide it: RunPlan looks at
  // Stopped() after the run.
  writes_.MarkStopped(
      fmt::format("the run would write {} where a plan does not write", platform::Printable(path)));
  throw env::OsError(EROFS, path);
}

std::unique_ptr<env::File> PlanEnv::Open(const std::string& path, const env::OpenOptions& options) {
  // Creating or truncating changes the disk within the open itself, too early for PlanFile to step
  // in.
  if (options.create != env::OpenOptions::Create::kExisting || options.truncate) CheckWrite(path);
  std::unique_ptr<env::File> file = target().Open(path, options);
  if (options.access == env::OpenOptions::Access::kRead) return file;
  return std::make_unique<PlanFile>(std::move(file), *this);
}

std::unique_ptr<env::File> PlanEnv::CreateUnique(const std::string& prefix,
                                                 std::string_view suffix) {
  // The full name is known only once the file exists, so the prefix is checked in its place.
  CheckWrite(prefix);
  return std::make_unique<PlanFile>(target().CreateUnique(prefix, suffix), *this);
}

void PlanEnv::CopyContent(env::File& from, env::File& to, std::uint64_t size) {
  CheckWrite(to.path());
  target().CopyContent(from, to, size);
}

void PlanEnv::Rename(const std::string& from, const std::string& to) {
  // A rename changes both places, so both must be writable before anything moves.
  CheckWrite(from);
  CheckWrite(to);
  target().Rename(from, to);
}

void PlanEnv::Remove(const std::string& path) {
  CheckWrite(path);
  target().Remove(path);
}

void PlanEnv::RemoveFolder(const std::string& path) {
  CheckWrite(path);
  target().RemoveFolder(path);
}

bool PlanEnv::CreateFolder(const std::string& path, mode_t mode) {
  CheckWrite(path);
  return target().CreateFolder(path, mode);
}

}  // namespace vesk::veskdb
