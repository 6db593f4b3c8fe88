/*
 * Keeps one record of consecutive failures per address and per login name, and derives from it the
 * earliest time of the next attempt. Wait only computes the delay; the caller sleeps, checks the
 * password, then reports Failed or Succeeded. These three take the mutex, and the private helpers
 * rely on it being held.
 */
#include "tds/login_throttle.h"

#include <algorithm>

namespace vesk::tds {

namespace {

constexpr std::size_t kMaxRecords = 4096;

// The prefixes keep an address and a login name with the same text in separate records of the one
// map.
std::string AddressKey(const std::string& address) { return "a:" + address; }

// Login names compare without regard to case, as the server compares them.
std::string LoginKey(const std::string& login) {
  std::string key = "l:";
  for (char c : login) key += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return key;
}

}  // namespace

std::chrono::milliseconds LoginThrottle::WaitFor(const std::string& key, Clock::time_point now) {
  const auto it = records_.find(key);
  if (it == records_.end() || it->second.not_before <= now) return std::chrono::milliseconds(0);
  // Rounded up, so a remainder below a millisecond still waits instead of ending early.
  return std::chrono::ceil<std::chrono::milliseconds>(it->second.not_before - now);
}

std::chrono::milliseconds LoginThrottle::Wait(const std::string& address, const std::string& login,
                                              Clock::time_point now) {
  if (settings_.first.count() <= 0) return std::chrono::milliseconds(0);
  std::lock_guard lock(mutex_);
  return std::max(WaitFor(AddressKey(address), now), WaitFor(LoginKey(login), now));
}

bool LoginThrottle::Count(const std::string& key, Clock::time_point now) {
  Record& r = records_[key];
  // A failure after the quiet period starts a new run, so it counts as the first again.
  if (r.failures > 0 && now - r.last_failure > settings_.quiet) r.failures = 0;
  ++r.failures;
  r.last_failure = now;
  // first, 2 x first, 4 x first, ... up to the cap; the shift stops before it overflows.
  const int doublings = std::min(r.failures - 1, 30);
  // With the default settings the fifth failure gives 1.6 s, and the eighth, 12.8 s, is cut to 10
  // s.
  const auto delay = std::min<std::chrono::milliseconds>(
      settings_.first * (std::int64_t{1} << doublings), settings_.cap);
  r.not_before = now + delay;
  return r.failures == 2;
}

bool LoginThrottle::Failed(const std::string& address, const std::string& login,
                           Clock::time_point now) {
  if (settings_.first.count() <= 0) return false;
  std::lock_guard lock(mutex_);
  Prune(now);
  // Both counts are taken before the results are combined; calling them inside the || would skip
  // the login's count whenever the address had just started being slowed.
  const bool address_starts = Count(AddressKey(address), now);
  const bool login_starts = Count(LoginKey(login), now);
  return address_starts || login_starts;
}

void LoginThrottle::Succeeded(const std::string& address, const std::string& login) {
  std::lock_guard lock(mutex_);
  records_.erase(AddressKey(address));
  records_.erase(LoginKey(login));
}

void LoginThrottle::Prune(Clock::time_point now) {
  if (records_.size() < kMaxRecords) return;
  // A record still imposing a wait stays in this pass, even when the cap is longer than the quiet
  // period.
  std::erase_if(records_, [&](const auto& entry) {
    return now - entry.second.last_failure > settings_.quiet && entry.second.not_before <= now;
  });
  // If that freed too little, the least recent failures go one by one, down to 4,095 records.
  while (records_.size() >= kMaxRecords) {
    const auto oldest = std::min_element(records_.begin(), records_.end(), [](auto& a, auto& b) {
      return a.second.last_failure < b.second.last_failure;
    });
    records_.erase(oldest);
  }
}

}  // namespace vesk::tds
