#include "tds/login_policy.h"

#include <fmt/format.h>

#include <chrono>
#include <thread>

#include "base/error.h"
#include "dataaccess/sqlserver/server/login_cache.h"
#include "dataaccess/sqlserver/storage/catalog.h"

namespace vesk::tds {

namespace {

bool MayAttach(const Login7& login, sqlserver::LoginRole role, const ServerConfig& config) {
  if (login.attach_file.empty() || sqlserver::MayCreateDatabases(role)) return true;
  // A database already registered under the name is only opened; the session checks
  // that it is the file named.
  try {
    return !login.database.empty() &&
           sqlserver::Catalog(config.instance_folder).Find(login.database).has_value();
  } catch (const Error&) {
    return false;
  }
}

}  // namespace

LoginVerdict DecideLogin(const Login7& login, const ServerConfig& config,
                         const std::string& address) {
  LoginVerdict verdict;
  if (login.integrated_security) {
    verdict.outcome = LoginVerdict::Outcome::kUntrusted;
    verdict.why = "a trusted (integrated security) login";
    return verdict;
  }
  if (config.throttle) {
    const std::chrono::milliseconds wait = config.throttle->Wait(address, login.user_name);
    if (wait.count() > 0) std::this_thread::sleep_for(wait);
  }
  bool accepted = false;
  try {
    // A client that logs in again (a run opens two connections) pays the slow hash once.
    // The role is read afresh at every login, so a changed role counts at once.
    accepted = sqlserver::CheckLogin(config.instance_folder, login.user_name, login.password,
                                     verdict.why, sqlserver::LoginCache::Shared(), &verdict.role);
  } catch (const Error& e) {
    verdict.why = e.Description();
  }
  if (!accepted) {
    verdict.outcome = LoginVerdict::Outcome::kRefused;
    verdict.slowed = config.throttle && config.throttle->Failed(address, login.user_name);
    return verdict;
  }
  if (config.throttle) config.throttle->Succeeded(address, login.user_name);
  if (!MayAttach(login, verdict.role, config)) {
    verdict.outcome = LoginVerdict::Outcome::kMayNotAttach;
    verdict.why = fmt::format("a {} login may not attach '{}'",
                              sqlserver::LoginRoleName(verdict.role), login.attach_file);
    return verdict;
  }
  verdict.outcome = LoginVerdict::Outcome::kAccepted;
  return verdict;
}

}  // namespace vesk::tds
