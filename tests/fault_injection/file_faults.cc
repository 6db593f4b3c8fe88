/*
 * Turns two environment variables into rules of one FaultEnv and makes it the active file layer
 * through a ScopedEnv. InstallFileFaults reads the settings, RuleFrom splits and checks each one,
 * and the returned pointer owns both the rules and the scope, so the caller must hold it for the
 * whole run.
 */
#include "tests/fault_injection/file_faults.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "env/fault_env.h"

namespace vesk::fault_injection {

namespace {

// An empty field between colons is kept, but a trailing colon adds none: "write:3:EIO:" gives
// three fields. Empty text gives none.
std::vector<std::string> Fields(const std::string& text) {
  std::vector<std::string> fields;
  std::istringstream in(text);
  for (std::string field; std::getline(in, field, ':');) fields.push_back(field);
  return fields;
}

int ErrorNamed(const std::string& name) {
  if (name == "ENOSPC") return ENOSPC;
  if (name == "EIO") return EIO;
  if (name == "EFBIG") return EFBIG;
  if (name == "EDQUOT") return EDQUOT;
  return std::stoi(name);
}

std::string Setting(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

env::FaultRule RuleFrom(const char* variable, const std::string& text, bool crash) {
  const std::vector<std::string> f = Fields(text);
  // A crash has no error field, so its path comes one place earlier: index 2 in "write:3:f.db",
  // index 3 in "write:3:EIO:f.db".
  const std::size_t path_at = crash ? 2 : 3;
  const auto call = f.empty() ? std::nullopt : env::FileCallNamed(f[0]);
  if (!call || f.size() < path_at || f.size() > path_at + 2) {
    throw std::invalid_argument(std::string(variable) + ": " + text);
  }
  env::FaultRule rule;
  rule.call = *call;
  rule.nth = std::stoi(f[1]);
  if (!crash) rule.error = ErrorNamed(f[2]);
  if (f.size() > path_at) rule.path_part = f[path_at];
  rule.sticky = f.size() > path_at + 1 && f[path_at + 1] == "sticky";
  rule.crash = crash;
  return rule;
}

// Members are destroyed in reverse order, so scoped goes before the faults it was built on; keep
// it declared last.
struct Installed {
  env::FaultEnv faults;
  std::unique_ptr<env::ScopedEnv> scoped;
};

}  // namespace

std::shared_ptr<void> InstallFileFaults() {
  const std::string fault = Setting("VESK_FILE_FAULT");
  const std::string crash = Setting("VESK_FILE_CRASH");
  if (fault.empty() && crash.empty()) return nullptr;
  auto installed = std::make_shared<Installed>();
  if (!fault.empty()) installed->faults.Add(RuleFrom("VESK_FILE_FAULT", fault, false));
  if (!crash.empty()) installed->faults.Add(RuleFrom("VESK_FILE_CRASH", crash, true));
  installed->faults.OnCrash([] { kill(getpid(), SIGKILL); });
  installed->scoped = std::make_unique<env::ScopedEnv>(installed->faults);
  return installed;
}

}  // namespace vesk::fault_injection
