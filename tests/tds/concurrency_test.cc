// Many clients at once through the FreeTDS ODBC driver: each its own session with the
// stand-in's locks, a lock wait ended by the client's timeout (ATTENTION) or by the
// server's lock timeout (1222), and nothing lost or doubled.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "tests/tds/odbc_client.h"
#include "tests/tds/server_process.h"

namespace vesk::test_support {
namespace {

using ::testing::HasSubstr;

// Runs ServerProcess instances over a prepared Vesk database and sets ODBC connections against
// each other on its table x. SetUp comes first because it sets the environment and driver
// configuration that Connect relies on. The two lock tests share a pattern: HoldWriteLock leaves
// an insert uncommitted on one connection, and a second connection then runs into it. The outcome
// is checked in what the clients report and again through InProcess, which reads the database
// without an ODBC client.
class ConcurrencyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const RunResult r = world_.CreateVesk("CREATE TABLE x (id int PRIMARY KEY, who int)");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // The environment belongs to the whole process, so it is set here, before a test starts
    // threads that may read it.
    for (const auto& [key, value] : world_.Env()) setenv(key.c_str(), value.c_str(), 1);
    UsePrivateOdbcConfig(world_.dir().path().string());
  }

  std::unique_ptr<OdbcClient> Connect(const ServerProcess& server) {
    auto c = std::make_unique<OdbcClient>(server.port(), "Vesk", kTestLogin, kTestPassword);
    EXPECT_TRUE(c->connected()) << c->ConnectionDiagnostics();
    return c;
  }

  // A client that holds the write lock of Vesk in an open transaction.
  std::unique_ptr<OdbcClient> HoldWriteLock(const ServerProcess& server) {
    auto holder = Connect(server);
    // With autocommit off, the insert below stays uncommitted after Exec returns. The lock lasts
    // until the caller ends the transaction or lets the returned client go, since its destructor
    // disconnects.
    SQLSetConnectAttr(holder->dbc(), SQL_ATTR_AUTOCOMMIT,
                      reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0);
    // Takes id 1, while the waiters insert id 2, so a waiter's failure cannot be a duplicate key.
    EXPECT_TRUE(holder->Exec("INSERT INTO x VALUES (1, 0)")) << holder->StatementDiagnostics();
    return holder;
  }

  std::string InProcess(const std::string& sql) { return world_.Veskdb("Vesk", sql).out; }

  TdsWorld world_;
};

TEST_F(ConcurrencyTest, ManyClientsWriteAtOnceAndNoRowIsLostOrDoubled) {
  ServerProcess server(world_);
  constexpr int kClients = 8;
  constexpr int kRows = 40;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int c = 0; c < kClients; ++c) {
    // c is copied because the loop goes on changing it; the rest is captured by reference and
    // outlives the threads, which are joined below.
    threads.emplace_back([&, c] {
      OdbcClient client(server.port(), "Vesk", kTestLogin, kTestPassword);
      if (!client.connected()) {
        ++failures;
        return;
      }
      for (int i = 0; i < kRows; ++i) {
        // Client 3 writes ids 3000 to 3039. The ranges stay apart as long as kRows does not exceed
        // 1000, so the primary key rejects none of them.
        const int id = c * 1000 + i;
        if (!client.Exec("INSERT INTO x VALUES (" + std::to_string(id) + ", " + std::to_string(c) +
                         ")")) {
          ++failures;
          ADD_FAILURE() << client.StatementDiagnostics();
        }
        // Checked at rows 0, 10, 20 and 30, counting only the client's own rows: at i = 20 the
        // answer must be "21;", whatever the others have written.
        if (i % 10 == 0 && client.Query("SELECT COUNT(*) FROM x WHERE who = " +
                                        std::to_string(c)) != std::to_string(i + 1) + ";") {
          ++failures;
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(InProcess("SELECT COUNT(*) FROM x"),
            "(No column name)\n" + std::to_string(kClients * kRows) + "\n");
  EXPECT_EQ(server.Stop(), 0);
}

TEST_F(ConcurrencyTest, TheClientsTimeoutCancelsALockWaitAndTheConnectionGoesOn) {
  ServerProcess server(world_);
  auto holder = HoldWriteLock(server);
  auto waiter = Connect(server);
  SQLSetStmtAttr(waiter->stmt(), SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(1), 0);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(waiter->Exec("INSERT INTO x VALUES (2, 0)"));
  EXPECT_THAT(waiter->StatementDiagnostics(), HasSubstr("HYT00"));
  // Cancelled by the client's ATTENTION well before the server's own 30-second limit.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  // Zero removes the limit, so the statements below are not cut off after one second.
  SQLSetStmtAttr(waiter->stmt(), SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(0), 0);
  // The holder's insert is still uncommitted here, so the count is 0 and the read does not wait
  // for the lock.
  EXPECT_EQ(waiter->Query("SELECT COUNT(*) FROM x"), "0;");
  ASSERT_TRUE(SQL_SUCCEEDED(SQLEndTran(SQL_HANDLE_DBC, holder->dbc(), SQL_ROLLBACK)));
  EXPECT_TRUE(waiter->Exec("INSERT INTO x VALUES (2, 0)")) << waiter->StatementDiagnostics();
  EXPECT_EQ(InProcess("SELECT id FROM x"), "id\n2\n");
}

TEST_F(ConcurrencyTest, AWriterWaitsForAnIdleTransactionInsteadOfBeingADeadlockVictim) {
  ServerProcess server(world_);
  auto holder = HoldWriteLock(server);
  // The waiter reads in its own transaction before it writes: SQLite alone would refuse
  // its write at once, which a client would take for a deadlock.
  auto waiter = Connect(server);
  SQLSetConnectAttr(waiter->dbc(), SQL_ATTR_AUTOCOMMIT,
                    reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0);
  EXPECT_EQ(waiter->Query("SELECT COUNT(*) FROM x"), "0;");
  std::atomic<bool> done{false};
  bool inserted = false;
  std::thread t([&] {
    inserted = waiter->Exec("INSERT INTO x VALUES (2, 1)");
    done = true;
  });
  // While the holder's transaction stays open the writer can only wait.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_FALSE(done.load());
  ASSERT_TRUE(SQL_SUCCEEDED(SQLEndTran(SQL_HANDLE_DBC, holder->dbc(), SQL_COMMIT)));
  t.join();
  EXPECT_TRUE(inserted) << waiter->StatementDiagnostics();
  ASSERT_TRUE(SQL_SUCCEEDED(SQLEndTran(SQL_HANDLE_DBC, waiter->dbc(), SQL_COMMIT)));
  EXPECT_EQ(InProcess("SELECT id FROM x ORDER BY id"), "id\n1\n2\n");
}

TEST_F(ConcurrencyTest, TheServersLockTimeoutIs1222) {
  ServerProcess server(world_, {"--lock-timeout", "1"});
  auto holder = HoldWriteLock(server);
  auto waiter = Connect(server);
  EXPECT_FALSE(waiter->Exec("INSERT INTO x VALUES (2, 0)"));
  // Diagnostics puts the native error between two spaces, so this cannot match digits inside a
  // longer number.
  EXPECT_THAT(waiter->StatementDiagnostics(), HasSubstr(" 1222 "));
  holder->Disconnect();  // its transaction is rolled back
  EXPECT_EQ(InProcess("SELECT COUNT(*) FROM x"), "(No column name)\n0\n");
}

}  // namespace
}  // namespace vesk::test_support
