/*
 * Locates and opens the run log in the user's state folder, and tells whether the system log's
 * socket is there. Opening works out the path, makes its missing folders, then opens the file for
 * appending; an OsError on the way gives null, not an exception.
 */
#include "app/state_run_log.h"

#include <sys/stat.h>

#include <optional>

#include "env/os_error.h"

namespace vesk::app {

namespace {

constexpr const char* kSystemLogSocket = "/dev/log";

}  // namespace

bool SystemLogReachable() {
  const std::optional<env::FileInfo> info = env::CurrentEnv().Stat(kSystemLogSocket);
  // A socket is neither a regular file nor a folder, so either of those at this path does not
  // count.
  return info && info->kind == env::FileKind::kOther;
}

std::string StateRunLogPath(platform::Platform& platform) {
  std::string state = platform.Setting("XDG_STATE_HOME");
  // A relative XDG setting is to be ignored, as the base directory rules say.
  if (!state.starts_with('/')) {
    const std::string home = platform.Setting("HOME");
    if (!home.starts_with('/')) return "";
    state = home + (home.ends_with('/') ? "" : "/") + ".local/state";
  }
  if (!state.ends_with('/')) state += '/';
  return state + "vesk/run.log";
}

std::unique_ptr<env::File> OpenStateRunLog(platform::Platform& platform) {
  const std::string path = StateRunLogPath(platform);
  if (path.empty()) return nullptr;
  env::Env& env = env::CurrentEnv();
  try {
    // Each missing folder on the way, the user's own only.
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
      // For /s/vesk/run.log this visits /s, then /s/vesk; run.log has no slash after it, so it is
      // never made a folder.
      const std::string folder = path.substr(0, slash);
      if (!env.Stat(folder)) env.CreateFolder(folder, S_IRWXU);
    }
    return env.Open(path, {.access = env::OpenOptions::Access::kWrite,
                           .create = env::OpenOptions::Create::kIfMissing,
                           .append = true,
                           .nonblocking = true,
                           .mode = S_IRUSR | S_IWUSR});
  } catch (const env::OsError&) {
    return nullptr;
  }
}

}  // namespace vesk::app
