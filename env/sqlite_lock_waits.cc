#include "env/sqlite_lock_waits.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>

namespace vesk::env {

namespace {

struct Waiter {
  std::condition_variable wake;
  bool woken = false;
};

class Waits {
 public:
  static Waits& Get() {
    static Waits* waits = new Waits();  // used by connections until the process ends
    return *waits;
  }

  std::uint64_t Releases() const { return releases_.load(); }

  void Released() {
    std::lock_guard lock(mutex_);
    ++releases_;
    WakeFirst(0);
  }

  // Whether the waiter was woken by a release handed to it.
  bool Wait(std::uint64_t ticket, std::uint64_t refused_at, bool woken_before,
            std::chrono::steady_clock::time_point until) {
    std::unique_lock lock(mutex_);
    // Released between the refusal and now: the release is worth a try at once.
    if (releases_ != refused_at) return false;
    // Woken, yet refused again: the release was not the one it waits for, and may be the
    // one somebody behind it waits for.
    if (woken_before) WakeFirst(ticket);
    Waiter waiter;
    line_[ticket] = &waiter;
    waiter.wake.wait_until(lock, until, [&] { return waiter.woken; });
    if (!waiter.woken) line_.erase(ticket);
    return waiter.woken;
  }

 private:
  // Wakes the first waiter after `after` in line, which leaves the line; it comes back
  // with its ticket, in its place, when refused again.
  void WakeFirst(std::uint64_t after) {
    const auto first = line_.upper_bound(after);
    if (first == line_.end()) return;
    first->second->woken = true;
    first->second->wake.notify_one();
    line_.erase(first);
  }

  std::mutex mutex_;
  std::atomic<std::uint64_t> releases_{0};  // changed under the mutex
  // By ticket: the order of arrival.
  std::map<std::uint64_t, Waiter*> line_;
};

// The thread's connection: what it last saw, and its place in line while it waits.
struct ThreadWait {
  std::uint64_t before = 0;   // releases when its lock call began
  std::uint64_t refused = 0;  // ... for the call that was refused
  std::uint64_t ticket = 0;
  bool woken = false;
};
thread_local ThreadWait thread_wait;
std::atomic<std::uint64_t> next_ticket{1};

}  // namespace

void BeforeLock() { thread_wait.before = Waits::Get().Releases(); }

void LockRefused() { thread_wait.refused = thread_wait.before; }

void LockReleased() { Waits::Get().Released(); }

void Wait(int attempt, std::chrono::steady_clock::time_point until) {
  if (attempt == 0) {
    thread_wait.ticket = next_ticket++;
    thread_wait.woken = false;
  }
  until = std::min(until, std::chrono::steady_clock::now() + kBackstop);
  thread_wait.woken =
      Waits::Get().Wait(thread_wait.ticket, thread_wait.refused, thread_wait.woken, until);
}

}  // namespace vesk::env
