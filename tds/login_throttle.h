#pragma once

// Slows password guessing. Each client address and each login name counts its failed
// logins in a row; after a failure, the next attempt for that address or name waits a
// delay that doubles with every failure, up to a cap. A success forgets the name's and the
// address's count, and so does a quiet period without failures. Clients from other
// addresses using other logins never wait.

#include <chrono>
#include <map>
#include <mutex>
#include <string>

namespace vesk::tds {

class LoginThrottle {
 public:
  using Clock = std::chrono::steady_clock;
  struct Settings {
    std::chrono::milliseconds first{100};  // after one failure; 0 turns the throttle off
    std::chrono::milliseconds cap{std::chrono::seconds(10)};
    std::chrono::milliseconds quiet{std::chrono::minutes(10)};  // then failures are forgotten
  };

  explicit LoginThrottle(Settings settings) : settings_(settings) {}

  // How long an attempt for `login` from `address` waits before its password is checked.
  std::chrono::milliseconds Wait(const std::string& address, const std::string& login,
                                 Clock::time_point now = Clock::now());
  // Counts a failure. True only for the failure that starts slowing `address` or `login`
  // (the second in a row), so that the log says so once per run of failures.
  bool Failed(const std::string& address, const std::string& login,
              Clock::time_point now = Clock::now());
  void Succeeded(const std::string& address, const std::string& login);

 private:
  struct Record {
    int failures = 0;
    Clock::time_point last_failure;
    Clock::time_point not_before;
  };
  std::chrono::milliseconds WaitFor(const std::string& key, Clock::time_point now);
  bool Count(const std::string& key, Clock::time_point now);
  // Drops records past the quiet period, and the oldest while there are too many: random
  // names must not grow the table without bound.
  void Prune(Clock::time_point now);

  const Settings settings_;
  std::mutex mutex_;
  std::map<std::string, Record> records_;  // "a:" + address, "l:" + lower-case name
};

}  // namespace vesk::tds
