// A session keeps its prepared statements for the next use of the same text: what it
// keeps must never answer from a table as it was, whoever changed it and however.

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <string>
#include <vector>

#include "dataaccess/sqlserver/storage/statement_cache.h"
#include "tests/sqlserver/instance_fixture.h"

namespace vesk::sqlserver::testing {
namespace {

using Rows = std::vector<std::vector<std::string>>;

class KeptStatementsTest : public InstanceTest {
 public:
  // For the changes of the cases below.
  using InstanceTest::CreateDatabase;
  using InstanceTest::Path;
  using InstanceTest::Run;

 protected:
  void SetUp() override {
    CreateDatabase("Vesk");
    CreateDatabase("Other");
    Run("CREATE TABLE t (a int, b nvarchar(10)); INSERT INTO t VALUES (1, N'vesk')", "Vesk");
    Run("CREATE TABLE t (a int, b nvarchar(10)); INSERT INTO t VALUES (2, N'other')", "Other");
  }
};

// Each case: the query runs twice (so that its statements are kept and reused), the
// change is made, and the same query must then see the change.
struct Change {
  const char* name;
  const char* query;
  // The change, given the session that ran the query and the test, to open others.
  std::function<void(Session& mine, KeptStatementsTest& test)> change;
  Rows after;
};

class AQueryRunAgain : public KeptStatementsTest, public ::testing::WithParamInterface<Change> {};

const std::vector<Change> kChanges = {
    {"rows written by another session",
     "SELECT a, b FROM t",
     [](Session&, KeptStatementsTest& test) {
       test.Run("INSERT INTO t VALUES (3, N'three')", "Vesk");
     },
     {{"1", "vesk"}, {"3", "three"}}},
    {"the table made again by this session with other columns",
     "SELECT * FROM t",
     [](Session& mine, KeptStatementsTest&) {
       mine.Execute(
           "DROP TABLE t; CREATE TABLE t (c nvarchar(5), a int, d bit); "
           "INSERT INTO t VALUES (N'x', 7, 1)");
     },
     {{"x", "7", "1"}}},
    {"the table made again by another session with other columns",
     "SELECT * FROM t",
     [](Session&, KeptStatementsTest& test) {
       test.Run(
           "DROP TABLE t; CREATE TABLE t (a bigint, e nvarchar(5)); "
           "INSERT INTO t VALUES (8, N'e')",
           "Vesk");
     },
     {{"8", "e"}}},
    {"USE of another database with a table of the same name",
     "SELECT a, b FROM t",
     [](Session& mine, KeptStatementsTest&) { mine.Execute("USE Other"); },
     {{"2", "other"}}},
    {"a three-part name's database dropped and made again",
     "SELECT a, b FROM Other.dbo.t",
     [](Session&, KeptStatementsTest& test) {
       test.Run("DROP DATABASE Other");
       test.CreateDatabase("Other");
       test.Run("CREATE TABLE t (a int, b nvarchar(10)); INSERT INTO t VALUES (5, N'anew')",
                "Other");
     },
     {{"5", "anew"}}},
    {"a three-part name's database restored from a backup of another",
     "SELECT a, b FROM Other.dbo.t",
     [](Session&, KeptStatementsTest& test) {
       const std::string backup = test.Path("vesk.bak");
       test.Run("BACKUP DATABASE Vesk TO DISK = N'" + backup + "'");
       test.Run("RESTORE DATABASE Other FROM DISK = N'" + backup +
                "' WITH REPLACE, MOVE N'Vesk' TO N'" + test.Path("Other.mdf") +
                "', MOVE N'Vesk_log' TO N'" + test.Path("Other_log.ldf") + "'");
     },
     {{"1", "vesk"}}},
    // The file's schema counter goes back with the rollback and then forward again to the
    // same value with the other session's change.
    {"the table made again in a transaction rolled back, then by another session",
     "SELECT * FROM t",
     [](Session& mine, KeptStatementsTest& test) {
       mine.Execute("BEGIN TRANSACTION; DROP TABLE t; CREATE TABLE t (z int)");
       RunOn(mine, "SELECT * FROM t");
       mine.Execute("ROLLBACK");
       test.Run(
           "DROP TABLE t; CREATE TABLE t (a bigint, e nvarchar(5)); "
           "INSERT INTO t VALUES (8, N'e')",
           "Vesk");
     },
     {{"8", "e"}}},
    {"a row deleted in an open transaction of this session",
     "SELECT a, b FROM t",
     [](Session& mine, KeptStatementsTest&) {
       mine.Execute("BEGIN TRANSACTION; DELETE FROM t WHERE a = 1");
     },
     {}},
};

TEST_P(AQueryRunAgain, SeesTheChangeMadeSinceItsLastRun) {
  const Change& c = GetParam();
  auto mine = Connect("Vesk");
  RunOn(*mine, c.query);
  RunOn(*mine, c.query);
  c.change(*mine, *this);
  EXPECT_EQ(RunOn(*mine, c.query), c.after);
  EXPECT_EQ(RunOn(*mine, c.query), c.after);
}

INSTANTIATE_TEST_SUITE_P(Changes, AQueryRunAgain, ::testing::ValuesIn(kChanges),
                         [](const ::testing::TestParamInfo<Change>& info) {
                           std::string name;
                           for (const char* p = info.param.name; *p != '\0'; ++p) {
                             if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                           }
                           return name;
                         });

// The cache on its own, over plain SQLite connections to a file.
class StatementCacheTest : public ::testing::Test {
 protected:
  StatementCacheTest() {
    for (sqlite3** db : {&db_, &other_}) {
      EXPECT_EQ(sqlite3_open((dir_ / "plain.db").c_str(), db), SQLITE_OK);
    }
    Exec(db_, "CREATE TABLE t (a int); INSERT INTO t VALUES (1), (2)");
    cache_.SetConnection(db_);
  }
  ~StatementCacheTest() override {
    cache_.Clear();
    sqlite3_close(db_);
    sqlite3_close(other_);
  }
  static void Exec(sqlite3* db, const char* sql) {
    ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  }
  sqlite3_stmt* Prepare(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* stmt = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK);
    return stmt;
  }
  // Whether Take finds the text, giving what it found straight back.
  bool Kept(const std::string& sql) {
    sqlite3_stmt* stmt = cache_.Take(sql);
    if (stmt == nullptr) return false;
    cache_.Give(stmt);
    return true;
  }

  test_support::TempDir dir_;
  sqlite3* db_ = nullptr;
  sqlite3* other_ = nullptr;
  StatementCache cache_{2};
};

TEST_F(StatementCacheTest, KeepsTheTextsUsedLastAndOnlyItsOwnConnections) {
  const std::string a = "SELECT a FROM t", b = "SELECT a + 1 FROM t", c = "SELECT a + 2 FROM t";
  cache_.Give(Prepare(db_, a));
  cache_.Give(Prepare(db_, b));
  EXPECT_TRUE(Kept(a));  // now used after b
  cache_.Give(Prepare(db_, c));
  EXPECT_TRUE(Kept(a));
  EXPECT_FALSE(Kept(b));
  EXPECT_TRUE(Kept(c));

  // A second statement of a kept text, another connection's and a long text are let go.
  cache_.Give(Prepare(db_, a));
  sqlite3_stmt* taken = cache_.Take(a);
  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(cache_.Take(a), nullptr);
  cache_.Give(taken);
  cache_.Give(Prepare(other_, b));
  EXPECT_FALSE(Kept(b));
  const std::string long_text =
      "SELECT a FROM t WHERE a <> '" + std::string(StatementCache::kLongestText, 'x') + "'";
  cache_.Give(Prepare(db_, long_text));
  EXPECT_FALSE(Kept(long_text));

  // Another connection: nothing of the first one is taken any more.
  cache_.SetConnection(other_);
  EXPECT_FALSE(Kept(a));
}

// A statement stays the caller's while its text's place in the cache is taken by others:
// given back, it is kept again, and finalized once.
TEST_F(StatementCacheTest, AStatementOutWhileOthersPushItsTextOutIsKeptWhenGivenBack) {
  const std::string a = "SELECT a FROM t", b = "SELECT a + 1 FROM t", c = "SELECT a + 2 FROM t";
  cache_.Give(Prepare(db_, a));
  sqlite3_stmt* taken = cache_.Take(a);
  ASSERT_NE(taken, nullptr);
  cache_.Give(Prepare(db_, b));
  cache_.Give(Prepare(db_, c));
  EXPECT_FALSE(Kept(a));
  ASSERT_EQ(sqlite3_step(taken), SQLITE_ROW);
  cache_.Give(taken);
  EXPECT_TRUE(Kept(a));
  EXPECT_TRUE(Kept(c));
  EXPECT_FALSE(Kept(b));
}

TEST_F(StatementCacheTest, AStatementGivenBackMidReadHoldsNoLockAndStartsAfresh) {
  sqlite3_stmt* read = Prepare(db_, "SELECT a FROM t ORDER BY a");
  ASSERT_EQ(sqlite3_step(read), SQLITE_ROW);
  cache_.Give(read);
  // The reader's lock would make this write busy at once.
  Exec(other_, "INSERT INTO t VALUES (0)");
  read = cache_.Take("SELECT a FROM t ORDER BY a");
  ASSERT_NE(read, nullptr);
  ASSERT_EQ(sqlite3_step(read), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(read, 0), 0);
  cache_.Give(read);
}

}  // namespace
}  // namespace vesk::sqlserver::testing
