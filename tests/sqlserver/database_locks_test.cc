// The databases' write locks among sessions: a writer waits its turn in arrival order and
// is woken when the holder lets go; only a cycle of waits ends as a deadlock, whose victim
// is the lowest DEADLOCK_PRIORITY; a wait ends when its statement gives up.

#include "dataaccess/sqlserver/server/database_locks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/error.h"

namespace vesk::sqlserver {
namespace {

// Distinct owners, as sessions are.
struct Owner {
  int priority = 0;
  std::atomic<bool> give_up{false};
  DatabaseLocks::Request Request() {
    DatabaseLocks::Request r;
    r.owner = this;
    r.priority = priority;
    r.give_up = [this] { return give_up.load(); };
    return r;
  }
};

void WaitForWaiters(const std::string& key, std::size_t count) {
  while (DatabaseLocks::Get().Waiters(key) != count) std::this_thread::yield();
}

// What a waiting thread ended with: "held", or the server's error number.
std::string Outcome(DatabaseLocks& locks, Owner& owner, const std::string& key) {
  try {
    locks.Acquire(owner.Request(), key);
    return "held";
  } catch (const Error& e) {
    return std::to_string(e.NativeNumber() != 0 ? e.NativeNumber() : e.Number());
  }
}

TEST(DatabaseLocksTest, WritersWaitTheirTurnInArrivalOrder) {
  DatabaseLocks& locks = DatabaseLocks::Get();
  const std::string key = "/fifo.mdf";
  Owner holder, first, second;
  locks.Acquire(holder.Request(), key);
  locks.Acquire(holder.Request(), key);  // again: already held
  std::string got_first, got_second;
  std::thread a([&] { got_first = Outcome(locks, first, key); });
  WaitForWaiters(key, 1);
  std::thread b([&] { got_second = Outcome(locks, second, key); });
  WaitForWaiters(key, 2);
  locks.ReleaseAll(&holder);
  a.join();
  EXPECT_EQ(got_first, "held");
  EXPECT_TRUE(locks.Holds(&first, key));
  EXPECT_EQ(locks.Waiters(key), 1u);  // the second still waits
  locks.ReleaseAll(&first);
  b.join();
  EXPECT_EQ(got_second, "held");
  locks.ReleaseAll(&second);
  EXPECT_EQ(locks.Waiters(key), 0u);
}

TEST(DatabaseLocksTest, OnlyACycleIsADeadlockAndItsLowestPriorityLoses) {
  struct Case {
    int waiting_priority;  // of the session that waits first
    int closing_priority;  // of the session whose wait closes the cycle
    bool closing_loses;
  };
  const Case cases[] = {{0, 0, true}, {5, 0, true}, {-5, 0, false}};
  for (const Case& c : cases) {
    DatabaseLocks& locks = DatabaseLocks::Get();
    Owner waiting, closing;
    waiting.priority = c.waiting_priority;
    closing.priority = c.closing_priority;
    locks.Acquire(waiting.Request(), "/x.mdf");
    locks.Acquire(closing.Request(), "/y.mdf");
    std::string waited;
    std::thread t([&] {
      waited = Outcome(locks, waiting, "/y.mdf");
      // The victim's transaction ends, as the session's does.
      if (waited != "held") locks.ReleaseAll(&waiting);
    });
    WaitForWaiters("/y.mdf", 1);
    const std::string closed = Outcome(locks, closing, "/x.mdf");
    if (c.closing_loses) {
      EXPECT_EQ(closed, "1205");
      locks.ReleaseAll(&closing);
      t.join();
      EXPECT_EQ(waited, "held");
    } else {
      t.join();
      EXPECT_EQ(waited, "1205");
      EXPECT_EQ(closed, "held");
    }
    locks.ReleaseAll(&waiting);
    locks.ReleaseAll(&closing);
  }
}

TEST(DatabaseLocksTest, AWaitEndsWhenItsStatementGivesUpAndTheQueueMovesOn) {
  DatabaseLocks& locks = DatabaseLocks::Get();
  const std::string key = "/timeout.mdf";
  Owner holder, quitter, patient;
  locks.Acquire(holder.Request(), key);
  std::string quit, waited;
  std::thread q([&] { quit = Outcome(locks, quitter, key); });
  WaitForWaiters(key, 1);
  std::thread p([&] { waited = Outcome(locks, patient, key); });
  WaitForWaiters(key, 2);
  quitter.give_up = true;
  locks.WakeAll();
  q.join();
  EXPECT_NE(quit, "held");
  EXPECT_FALSE(locks.Holds(&quitter, key));
  locks.ReleaseAll(&holder);
  p.join();
  EXPECT_EQ(waited, "held");
  locks.ReleaseAll(&patient);
}

}  // namespace
}  // namespace vesk::sqlserver
