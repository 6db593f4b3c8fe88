#include "dataaccess/sqlserver/server/database_locks.h"

#include <algorithm>

#include "dataaccess/sqlserver/errors.h"

namespace vesk::sqlserver {

namespace {

// How often a waiter asks whether its statement was given up: a cancelled statement and
// a passed deadline are noticed within it. The holder's release wakes waiters at once.
constexpr std::chrono::milliseconds kCheckEvery{50};

Error DeadlockVictim() {
  return CommandError<msg::kTransactionWasDeadlockedLockResourcesAnother>();
}

}  // namespace

DatabaseLocks& DatabaseLocks::Get() {
  static DatabaseLocks locks;
  return locks;
}

bool DatabaseLocks::Holds(const void* owner, const std::string& key) {
  std::lock_guard<std::mutex> guard(mutex_);
  const auto it = locks_.find(key);
  return it != locks_.end() && it->second.holder == owner;
}

std::size_t DatabaseLocks::Waiters(const std::string& key) {
  std::lock_guard<std::mutex> guard(mutex_);
  const auto it = locks_.find(key);
  return it == locks_.end() ? 0 : it->second.queue.size();
}

void DatabaseLocks::Acquire(const Request& request, const std::string& key) {
  std::unique_lock<std::mutex> guard(mutex_);
  Lock& lock = locks_[key];
  if (lock.holder == request.owner) return;
  if (lock.holder == nullptr && lock.queue.empty()) {
    lock.holder = request.owner;
    held_[request.owner].push_back(key);
    return;
  }
  Ticket ticket{request.owner, request.priority, key, false, {}};
  lock.queue.push_back(&ticket);
  waiting_[request.owner] = &ticket;
  ChooseVictim(ticket);
  for (;;) {
    if (ticket.victim) {
      Leave(ticket);
      throw DeadlockVictim();
    }
    if (CanTake(ticket)) {
      Lock& current = locks_[key];
      current.queue.pop_front();
      current.holder = request.owner;
      waiting_.erase(request.owner);
      held_[request.owner].push_back(key);
      // Those behind now wait for this owner, which waits for nothing: no cycle forms.
      return;
    }
    if (request.give_up) {
      // Asked without the mutex: finding itself cancelled, a session wakes every waiter.
      guard.unlock();
      const bool quit = request.give_up();
      guard.lock();
      if (quit) {
        Leave(ticket);
        throw TimeoutError();
      }
      if (ticket.victim || CanTake(ticket)) continue;
    }
    ticket.changed.wait_for(guard, kCheckEvery);
  }
}

bool DatabaseLocks::CanTake(Ticket& ticket) {
  Lock& lock = locks_[ticket.key];
  return lock.holder == nullptr && lock.queue.front() == &ticket;
}

void DatabaseLocks::Leave(Ticket& ticket) {
  Lock& lock = locks_[ticket.key];
  lock.queue.erase(std::remove(lock.queue.begin(), lock.queue.end(), &ticket), lock.queue.end());
  waiting_.erase(ticket.owner);
  // Whoever was behind this ticket may now be first.
  WakeFirst(lock);
  if (lock.holder == nullptr && lock.queue.empty()) locks_.erase(ticket.key);
}

void DatabaseLocks::WakeFirst(const Lock& lock) {
  if (!lock.queue.empty()) lock.queue.front()->changed.notify_one();
}

void DatabaseLocks::ChooseVictim(Ticket& ticket) {
  // Follow who waits for whom: this ticket's lock's holder, the lock that one waits for,
  // and so on. Back at this owner, the tickets passed form a cycle.
  std::vector<Ticket*> cycle{&ticket};
  const void* holder = locks_[ticket.key].holder;
  while (holder != nullptr && holder != ticket.owner && cycle.size() <= waiting_.size()) {
    const auto it = waiting_.find(holder);
    if (it == waiting_.end()) return;
    cycle.push_back(it->second);
    const auto lock = locks_.find(it->second->key);
    holder = lock == locks_.end() ? nullptr : lock->second.holder;
  }
  if (holder != ticket.owner) return;
  // A victim chosen already, not yet gone, breaks this cycle when it leaves.
  for (const Ticket* t : cycle) {
    if (t->victim) return;
  }
  // The lowest priority loses; among equals, the session whose wait closed the cycle.
  Ticket* victim = &ticket;
  for (Ticket* t : cycle) {
    if (t->priority < victim->priority) victim = t;
  }
  victim->victim = true;
  victim->changed.notify_one();
}

void DatabaseLocks::ReleaseAll(const void* owner) {
  std::lock_guard<std::mutex> guard(mutex_);
  const auto it = held_.find(owner);
  if (it == held_.end()) return;
  for (const std::string& key : it->second) {
    const auto lock = locks_.find(key);
    if (lock == locks_.end() || lock->second.holder != owner) continue;
    lock->second.holder = nullptr;
    if (lock->second.queue.empty()) {
      locks_.erase(lock);
    } else {
      WakeFirst(lock->second);
    }
  }
  held_.erase(it);
}

void DatabaseLocks::WakeAll() {
  std::lock_guard<std::mutex> guard(mutex_);
  for (const auto& [owner, ticket] : waiting_) ticket->changed.notify_one();
}

}  // namespace vesk::sqlserver
