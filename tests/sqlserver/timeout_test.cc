// The command timeout: a statement waiting for a lock that another process holds, and a
// statement still running at the deadline, both fail with the timeout error.

#include <gtest/gtest.h>

#include "dataaccess/sqlserver/errors.h"
#include "tests/sqlserver/instance_fixture.h"
#include "tests/support/database_holder.h"

namespace vesk::sqlserver::testing {
namespace {

using test_support::DatabaseHolder;

// Every test starts with table t holding the single row 1, so a statement that timed out but still
// took effect would show in the rows.
class TimeoutTest : public InstanceTest {
 protected:
  void SetUp() override {
    CreateDatabase("Vesk");
    Run("CREATE TABLE t (a int); INSERT INTO t VALUES (1)", "Vesk");
  }
};

TEST_F(TimeoutTest, AStatementBlockedByAnotherProcessFailsAtTheTimeout) {
  auto connection =
      OpenConnection("Provider=MSOLEDBSQL;Server=.\\QUIRNA;Database=Vesk;Trusted_Connection=Yes;");
  // The timeout is in seconds; one second keeps the wait of each blocked statement short.
  connection->SetCommandTimeout(1);
  DatabaseHolder holder(Path("Vesk.mdf"));
  // Without the lock the statements below would succeed, so the test ends here if the holder
  // didn't get it.
  ASSERT_TRUE(holder.held());
  // The lock blocks reading as well as writing, and each statement waits for its own full timeout.
  for (const char* sql : {"INSERT INTO t VALUES (2)", "TRUNCATE TABLE t", "SELECT * FROM t"}) {
    SCOPED_TRACE(sql);
    EXPECT_EQ(ExpectError([&] { connection->Execute(sql, -1); }, "Query timeout expired"),
              hresult::kTimeout);
  }
  // The recordset sets no timeout of its own; it has to follow the one of its connection.
  auto rs = connection->CreateRecordset();
  EXPECT_EQ(ExpectError([&] { rs->Open("SELECT * FROM t", 3, 1, -1); }, "Query timeout expired"),
            hresult::kTimeout);
  holder.Release();
  connection->Execute("INSERT INTO t VALUES (3)", -1);
  // Only 1 and 3 are there: neither the INSERT of 2 nor the TRUNCATE took effect later.
  EXPECT_EQ(Run("SELECT a FROM t ORDER BY a", "Vesk"),
            (std::vector<std::vector<std::string>>{{"1"}, {"3"}}));
}

TEST_F(TimeoutTest, ATransactionBlockedAtCommitRollsBackAndSaysSo) {
  auto connection =
      OpenConnection("Provider=MSOLEDBSQL;Server=.\\QUIRNA;Database=Vesk;Trusted_Connection=Yes;");
  connection->SetCommandTimeout(1);
  connection->BeginTrans();
  connection->Execute("TRUNCATE TABLE t", -1);
  {
    // A reader elsewhere keeps the commit from finishing.
    sqlite3* reader = nullptr;
    ASSERT_EQ(sqlite3_open(Path("Vesk.mdf").c_str(), &reader), SQLITE_OK);
    // In SQLite a plain BEGIN takes no lock; the SELECT takes the shared one, and the open
    // transaction keeps it until COMMIT.
    sqlite3_exec(reader, "BEGIN; SELECT * FROM t;", nullptr, nullptr, nullptr);
    EXPECT_EQ(ExpectError([&] { connection->CommitTrans(); }, "Query timeout expired"),
              hresult::kTimeout);
    sqlite3_exec(reader, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(reader);
  }
  // Row 1 is back, so the failed commit undid the TRUNCATE and didn't leave it pending.
  EXPECT_EQ(Run("SELECT a FROM t", "Vesk"), (std::vector<std::vector<std::string>>{{"1"}}));
  connection->BeginTrans();  // the connection is usable again
  connection->RollbackTrans();
}

TEST_F(TimeoutTest, AStatementStillRunningAtTheDeadlineIsInterrupted) {
  auto session = Connect("Vesk");
  session->SetCommandTimeout(1);
  // The test calls Prepare and Run directly, so it opens the statement scope itself.
  Session::StatementScope scope(*session);
  EXPECT_EQ(ExpectError(
                [&] {
                  // The recursion has no end condition, so count(*) never finishes by itself and
                  // only the interrupt at the deadline can end it.
                  session
                      ->Prepare(
                          "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) "
                          "SELECT count(*) FROM c")
                      .Run();
                },
                "Query timeout expired"),
            hresult::kTimeout);
}

}  // namespace
}  // namespace vesk::sqlserver::testing
