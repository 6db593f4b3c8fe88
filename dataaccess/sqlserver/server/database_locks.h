#pragma once

// The write locks of the stand-in's databases, shared by the sessions of one process. A
// session takes the lock of the database it is about to change and keeps it until its
// transaction ends (a statement outside a transaction keeps it for the statement alone).
// SQLite's own file locks cannot queue writers: a connection that read in its transaction
// and then wants to write is refused at once while another connection holds the file's
// write lock, which looks to a client like a deadlock where there is none. Here a writer
// waits its turn instead, in arrival order, without holding any SQLite lock, and is woken
// as soon as the holder lets go. Only a wait that would close a cycle of sessions waiting
// for each other ends as a deadlock (1205).

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace vesk::sqlserver {

class DatabaseLocks {
 public:
  static DatabaseLocks& Get();

  struct Request {
    const void* owner = nullptr;
    int priority = 0;  // SET DEADLOCK_PRIORITY: the lowest in a cycle is its victim
    // Asked whenever the waiter wakes (at least every few tens of milliseconds): true
    // when its statement was cancelled or is past its deadline.
    std::function<bool()> give_up;
  };

  // Returns once `owner` holds the lock of `key` (at once when it holds it already).
  // Throws the server's 1205 when chosen as a deadlock victim, and its timeout error when
  // give_up says so.
  void Acquire(const Request& request, const std::string& key);
  // Lets go of every lock `owner` holds.
  void ReleaseAll(const void* owner);
  // Makes every waiter ask its give_up again (a statement cancelled from another thread).
  void WakeAll();

  bool Holds(const void* owner, const std::string& key);
  // How many wait for the lock of `key`.
  std::size_t Waiters(const std::string& key);

 private:
  struct Ticket {
    const void* owner = nullptr;
    int priority = 0;
    std::string key;
    bool victim = false;
    // Its own, so that a release wakes the one waiter that can take the lock, not all.
    std::condition_variable changed;
  };
  struct Lock {
    const void* holder = nullptr;
    std::deque<Ticket*> queue;
  };

  // Marks the victim of the cycle that the new wait of `ticket` closes, if it closes one.
  void ChooseVictim(Ticket& ticket);
  void Leave(Ticket& ticket);
  // Whether the ticket is first in line for a free lock.
  bool CanTake(Ticket& ticket);
  // Wakes the first in line for `lock`, if any.
  static void WakeFirst(const Lock& lock);

  std::mutex mutex_;
  std::map<std::string, Lock> locks_;
  std::map<const void*, Ticket*> waiting_;
  std::map<const void*, std::vector<std::string>> held_;
};

}  // namespace vesk::sqlserver
