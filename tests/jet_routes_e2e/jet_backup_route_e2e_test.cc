// The Jet backup route run end to end: the built vesk-restore on a staged Jet backup of
// the data database, the live Jet file and a stand-in SQL Server database, all made with
// veskdb.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/jet_routes_e2e/world.h"

namespace vesk::test_support {
namespace {

// The SQL Server side of the four special tables. Each has a column that no Jet table
// has, with a default, to show what an unassigned column receives.
constexpr const char* kSqlTables[] = {
    "CREATE TABLE HR_info (id int NOT NULL PRIMARY KEY, name nvarchar(50), "
    "hired datetime DEFAULT '1999-12-31', review datetime, salary money, active bit, "
    "notes ntext, photo varbinary(max), rate float, sql_only nvarchar(20) DEFAULT N'kept')",
    "CREATE TABLE display (id int NOT NULL PRIMARY KEY, caption nvarchar(50), shown bit, "
    "note nvarchar(20) DEFAULT N'dflt')",
    "CREATE TABLE transaction_types (Tid int NULL, Name nvarchar(50) NULL)",
    "CREATE TABLE user_profile (uid int NOT NULL PRIMARY KEY, login nvarchar(30))",
    "CREATE TABLE customers (id int, name nvarchar(20))",
};

// Rows the SQL Server tables hold before a run.
constexpr const char* kSqlRows[] = {
    "INSERT INTO display (id, caption, shown, note) VALUES (9, N'stale', 0, N'old')",
    "INSERT INTO transaction_types (Tid, Name) VALUES (50, N'stale')",
    "INSERT INTO user_profile (uid, login) VALUES (11, N'stale')",
    "INSERT INTO customers (id, name) VALUES (70, N'sql side')",
};

// Each test starts from an empty live Jet file, an empty staged backup and a SQL Server database
// filled from kSqlTables and kSqlRows. It then adds tables with Backup and LiveExec, calls
// Restore, and reads both sides back. HR_info is the one special table that starts without rows in
// SQL Server; the others hold a stale row that shows whether the run emptied them.
class JetBackupRouteTest : public ::testing::Test {
 protected:
  // A file without a password opens with any; the slow password hash is spent only where
  // the password matters.
  explicit JetBackupRouteTest(bool password = false) : password_(password) {
    world_.JetCreate(live_, password_);
    world_.JetCreate(staged_, password_);
    world_.CreateSqlServerDatabase();
    // Joined into one batch, so the whole SQL Server setup costs a single veskdb run.
    std::string batch;
    for (const char* sql : kSqlTables) batch += std::string(sql) + ";";
    for (const char* sql : kSqlRows) batch += std::string(sql) + ";";
    world_.SqlExec(batch);
  }

  void Backup(const std::string& sql) { world_.JetExec(staged_, sql, password_); }
  void LiveExec(const std::string& sql) { world_.JetExec(live_, sql, password_); }
  // order_by is required because the tests compare the whole output, and a SELECT without ORDER BY
  // promises no row order.
  std::string LiveRows(const std::string& table, const std::string& order_by) {
    return world_.JetQuery(live_, "SELECT * FROM " + table + " ORDER BY " + order_by, password_);
  }
  // columns narrows the output when a test is about part of a row, such as id, name and sql_only
  // of HR_info.
  std::string SqlRows(const std::string& table, const std::string& columns = "*") {
    return world_.SqlQuery("SELECT " + columns + " FROM " + table);
  }

  // Compares the staged file's bytes before and after the run, so each test that calls this also
  // checks that the backup is left unchanged. The check is an EXPECT: a difference fails the test
  // but the result still comes back. Entries in env replace or add to the world's own environment
  // for this run.
  RunResult Restore(const std::map<std::string, std::string>& env = {}) {
    const std::string before = ReadFile(staged_);
    RunResult r = world_.Restore(env);
    EXPECT_EQ(ReadFile(staged_), before) << "the staged data backup changed";
    return r;
  }

  // The live Jet file holds the four special tables too; the route never touches them.
  void GiveTheLiveFileTheSpecialTables() {
    LiveExec(
        "CREATE TABLE HR_info (id LONG, name TEXT(50));"
        "INSERT INTO HR_info VALUES (1, 'live hr');"
        "CREATE TABLE display (id LONG, caption TEXT(50), shown YESNO);"
        "INSERT INTO display VALUES (1, 'live display', TRUE);"
        "CREATE TABLE transaction_types (Tid LONG, Name TEXT(50));"
        "INSERT INTO transaction_types VALUES (99, 'live tt');"
        "CREATE TABLE user_profile (uid LONG, login TEXT(30));"
        "INSERT INTO user_profile VALUES (1, 'live up')");
  }

  // Handed to each Jet call of the fixture, because creating, filling and querying a file must
  // agree on whether it has a password.
  const bool password_;
  // Must stay declared before live_ and staged_: members are initialized in declaration order, and
  // both paths are asked of world_.
  World world_;
  const std::string live_ = world_.Live("Vesk.mdb");
  const std::string staged_ = world_.Staged("Vesk.mdb");
};

// The backup holds nothing that may be copied. The excluded tables carry 2 in the backup and 1 in
// the live file, so a copy made by mistake would show in the rows.
TEST_F(JetBackupRouteTest, SystemAndExcludedTablesChangeNothing) {
  Backup(
      "CREATE TABLE dexo_template (id LONG); INSERT INTO dexo_template VALUES (2);"
      "CREATE TABLE version_control (v LONG); INSERT INTO version_control VALUES (2)");
  LiveExec(
      "CREATE TABLE dexo_template (id LONG); INSERT INTO dexo_template VALUES (1);"
      "CREATE TABLE version_control (v LONG); INSERT INTO version_control VALUES (1)");
  // Bytes are stricter than rows: they also catch a write that ends with the same rows.
  const std::string live_file = ReadFile(live_);
  // The backup has no display table, so the stale row 9 in SQL Server has to survive the run.
  const std::string sql_display = SqlRows("display");

  const RunResult r = Restore();
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // Compared before the LiveRows calls, so that opening the file again cannot influence the bytes
  // being compared.
  EXPECT_EQ(ReadFile(live_), live_file);
  EXPECT_EQ(LiveRows("dexo_template", "id"), "id\n1\n");
  EXPECT_EQ(LiveRows("version_control", "v"), "v\n1\n");
  EXPECT_EQ(SqlRows("display"), sql_display);
}

// The live data database and its backup both carry the data password.
class ProtectedJetBackupRouteTest : public JetBackupRouteTest {
 protected:
  ProtectedJetBackupRouteTest() : JetBackupRouteTest(true) {}
};

// Covers both destinations in one run. The live file's own versions of the special tables hold
// different rows from the backup, so a row sent to the wrong side would be seen.
TEST_F(JetBackupRouteTest, FourTablesGoToSqlServerAndEveryOtherToTheLiveJetFile) {
  GiveTheLiveFileTheSpecialTables();
  LiveExec(
      "CREATE TABLE customers (id LONG, name TEXT(20));"
      "INSERT INTO customers VALUES (1, 'old')");
  Backup(
      "CREATE TABLE display (id LONG, caption TEXT(50), shown YESNO);"
      "INSERT INTO display VALUES (1, 'Main', TRUE);"
      "INSERT INTO display VALUES (2, 'Side', FALSE);"
      "CREATE TABLE transaction_types (Tid LONG, Name TEXT(50));"
      "INSERT INTO transaction_types VALUES (1, 'one');"
      "INSERT INTO transaction_types VALUES (2, 'two a');"
      "INSERT INTO transaction_types VALUES (2, 'two b');"
      "INSERT INTO transaction_types VALUES (3, 'three');"
      "CREATE TABLE user_profile (uid LONG, login TEXT(30));"
      "INSERT INTO user_profile VALUES (10, 'ann');"
      "CREATE TABLE customers (id LONG, name TEXT(20));"
      "INSERT INTO customers VALUES (1, 'new');"
      "INSERT INTO customers VALUES (2, 'newer')");
  const RunResult r = Restore();
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // Row 9 is gone, so the table was emptied before it was filled. The backup has no note field, so
  // both rows take the column's default, dflt.
  EXPECT_EQ(SqlRows("display"), "id,caption,shown,note\n1,Main,1,dflt\n2,Side,0,dflt\n");
  // Tid 2 occurs twice, so both of its rows are left out, not just the second. Tids 1 and 3 occur
  // once and arrive, and the stale Tid 50 is gone.
  EXPECT_EQ(SqlRows("transaction_types"), "Tid,Name\n1,one\n3,three\n");
  EXPECT_EQ(SqlRows("user_profile"), "uid,login\n10,ann\n");
  // customers is not one of the four: the backup's rows go to the live Jet file, and its SQL
  // Server namesake keeps row 70.
  EXPECT_EQ(SqlRows("customers"), "id,name\n70,sql side\n");
  EXPECT_EQ(LiveRows("customers", "id"), "id,name\n1,new\n2,newer\n");
  // The live Jet file's namesakes of the four tables are not touched.
  EXPECT_EQ(LiveRows("HR_info", "id"), "id,name\n1,live hr\n");
  // The Jet query prints a YESNO as True where the SQL Server query prints a bit as 1.
  EXPECT_EQ(LiveRows("display", "id"), "id,caption,shown\n1,live display,True\n");
  EXPECT_EQ(LiveRows("transaction_types", "Tid"), "Tid,Name\n99,live tt\n");
  EXPECT_EQ(LiveRows("user_profile", "uid"), "uid,login\n1,live up\n");
}

// One table for each destination, so the password is tried both for the copy into the live file
// and for the rows that go to SQL Server.
TEST_F(ProtectedJetBackupRouteTest, BothFilesOpenWithTheDataPassword) {
  LiveExec(
      "CREATE TABLE customers (id LONG, name TEXT(20)); INSERT INTO customers VALUES (1, 'old')");
  Backup(
      "CREATE TABLE customers (id LONG, name TEXT(20)); INSERT INTO customers VALUES (2, 'new');"
      "CREATE TABLE user_profile (uid LONG, login TEXT(30)); INSERT INTO user_profile VALUES (10, "
      "'ann')");

  const RunResult r = Restore();
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // The rows reach the protected live file through the statement run in the backup.
  EXPECT_EQ(LiveRows("customers", "id"), "id,name\n2,new\n");
  EXPECT_EQ(SqlRows("user_profile"), "uid,login\n10,ann\n");
}

// Names are matched in their exact case. Display is not the special table display, and msysLocal
// does not have the MSys prefix of a system table, so both are refilled in the live file: 1
// becomes 5 in Display and 2 in msysLocal. The SQL Server table display keeps its stale row.
TEST_F(JetBackupRouteTest, OtherLetterCasesOfTheNamesGoToTheJetCopyBack) {
  LiveExec(
      "CREATE TABLE Display (id LONG, caption TEXT(50)); INSERT INTO Display VALUES (1, 'old');"
      "CREATE TABLE msysLocal (id LONG); INSERT INTO msysLocal VALUES (1)");
  Backup(
      "CREATE TABLE Display (id LONG, caption TEXT(50)); INSERT INTO Display VALUES (5, 'jet');"
      "CREATE TABLE msysLocal (id LONG); INSERT INTO msysLocal VALUES (2)");
  const std::string sql_display = SqlRows("display");

  const RunResult r = Restore();
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(LiveRows("Display", "id"), "id,caption\n5,jet\n");
  EXPECT_EQ(LiveRows("msysLocal", "id"), "id\n2\n");
  EXPECT_EQ(SqlRows("display"), sql_display);
}

// Only rows whose Tid occurs exactly once are copied. A Null Tid is no Tid: its rows are
// not copied, and Nulls never make the unique rows disappear.
TEST(TransactionTypesFilterTest, CopiesTheRowsOfUniqueTidsOnly) {
  struct Case {
    const char* name;
    std::vector<const char*> tids;  // Jet literals
    const char* sql_rows;
  };
  const Case cases[] = {
      {"duplicates", {"1", "2", "2", "3"}, "Tid,Name\n1,r0\n3,r3\n"},
      {"two nulls", {"NULL", "NULL", "4", "5", "5"}, "Tid,Name\n4,r2\n"},
      {"one null", {"NULL", "4"}, "Tid,Name\n4,r1\n"},
      {"one null beside duplicates", {"5", "NULL", "5", "6"}, "Tid,Name\n6,r3\n"},
      {"a lone null row", {"NULL"}, "Tid,Name\n"},
      {"all duplicated", {"6", "6"}, "Tid,Name\n"},
      {"empty", {}, "Tid,Name\n"},
  };
  // One world for every case: each run empties the SQL Server table first.
  World world;
  world.JetCreate(world.Live("Vesk.mdb"));
  world.CreateSqlServerDatabase();
  world.SqlExec(std::string(kSqlTables[2]) + ";" + kSqlRows[1]);
  const std::string staged = world.Staged("Vesk.mdb");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(staged);
    world.JetCreate(staged);
    std::string sql = "CREATE TABLE transaction_types (Tid LONG, Name TEXT(50))";
    for (std::size_t i = 0; i < c.tids.size(); ++i) {
      sql += std::string(";INSERT INTO transaction_types VALUES (") + c.tids[i] + ", 'r" +
             std::to_string(i) + "')";
    }
    world.JetExec(staged, sql);

    const RunResult r = world.Restore();
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(world.SqlQuery("SELECT * FROM transaction_types"), c.sql_rows);
  }
}

// Ann's hired loses its 16:30 and arrives as midnight of the same day. Bob's hired is Null and is
// left unassigned, so the column default 1999-12-31 shows instead. jet_only has no column in SQL
// Server and is skipped without an error, while sql_only has no field in the backup and takes its
// default, kept.
TEST_F(JetBackupRouteTest, HrInfoTakesDatesAsDaysAndEveryOtherValueUnchanged) {
  Backup(
      "CREATE TABLE HR_info (id LONG, name TEXT(50), hired DATETIME, review DATETIME, "
      "salary CURRENCY, active YESNO, notes MEMO, photo LONGBINARY, rate DOUBLE, "
      "jet_only TEXT(10));"
      "INSERT INTO HR_info VALUES (1, 'Ann', #2009-07-14 16:30:00#, #2010-01-03 00:00:00#, "
      "1234.5678, TRUE, 'a memo, with \"quotes\"', 0x00FF10, 2.5, 'ignored');"
      "INSERT INTO HR_info VALUES (2, 'Bob', NULL, #2010-01-03 00:00:00#, -7.25, FALSE, "
      "NULL, NULL, -1, 'x')");

  const RunResult r = Restore();
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // The output quotes a value that holds a comma or quotes and doubles the quotes inside it. Money
  // prints with four decimals, so -7.25 reads -7.2500, and a Null prints as nothing between its
  // commas.
  EXPECT_EQ(SqlRows("HR_info"),
            "id,name,hired,review,salary,active,notes,photo,rate,sql_only\n"
            "1,Ann,2009-07-14 00:00:00,2010-01-03 00:00:00,1234.5678,1,"
            "\"a memo, with \"\"quotes\"\"\",0x00FF10,2.5,kept\n"
            "2,Bob,1999-12-31 00:00:00,2010-01-03 00:00:00,-7.2500,0,,,-1,kept\n");
}

// Jet's decimals carry up to 28 digits; the server's decimal(28,4) takes each exactly.
TEST_F(JetBackupRouteTest, DecimalsOf28DigitsArriveExactly) {
  world_.SqlExec(
      "DROP TABLE user_profile;"
      "CREATE TABLE user_profile (uid int NOT NULL PRIMARY KEY, quota decimal(28,4))");
  Backup(
      "CREATE TABLE user_profile (uid LONG, quota DECIMAL(28,4));"
      "INSERT INTO user_profile VALUES (1, 999999999999999999999999.9999);"
      "INSERT INTO user_profile VALUES (2, -123456789012345678901234.5678);"
      "INSERT INTO user_profile VALUES (3, 0.0001)");
  const RunResult r = Restore();
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(SqlRows("user_profile"),
            "uid,quota\n1,999999999999999999999999.9999\n2,-123456789012345678901234.5678\n"
            "3,0.0001\n");
}

// Unlike HR_info, display does not tolerate a field that SQL Server lacks: colour ends the run
// with exit code 1, and the stale row 9 is still there afterwards.
TEST_F(JetBackupRouteTest, DisplayWithAFieldSqlServerLacksLeavesItAsItWas) {
  // HR_info comes before display in the walk, user_profile after it.
  Backup(
      "CREATE TABLE HR_info (id LONG, name TEXT(50)); INSERT INTO HR_info VALUES (3, 'Cy');"
      "CREATE TABLE display (id LONG, caption TEXT(50), colour TEXT(10));"
      "INSERT INTO display VALUES (1, 'Main', 'red');"
      "CREATE TABLE user_profile (uid LONG, login TEXT(30));"
      "INSERT INTO user_profile VALUES (10, 'ann')");
  const std::string display_before = SqlRows("display");
  const std::string user_profile_before = SqlRows("user_profile");

  const RunResult r = Restore();
  EXPECT_EQ(r.exit_code, 1);
  // A single newline means that the failure was reported in exactly one line.
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_EQ(SqlRows("display"), display_before);
  // HR_info was finished before the failure and keeps its new row, so the run is not one
  // transaction over all tables.
  EXPECT_EQ(SqlRows("HR_info", "id, name, sql_only"), "id,name,sql_only\n3,Cy,kept\n");
  EXPECT_EQ(SqlRows("user_profile"), user_profile_before);
}

TEST_F(JetBackupRouteTest, ASpecialTableMissingInSqlServerEndsTheRunAfterTheOnesBefore) {
  // Dropped in SQL Server only; the backup still carries user_profile, so the walk reaches it and
  // fails there.
  world_.SqlExec("DROP TABLE user_profile");
  // zz_after comes after user_profile in the walk and would go to the live Jet file. Its row
  // staying 1 shows that a failure on the SQL Server side also stops the later Jet copies.
  LiveExec("CREATE TABLE zz_after (id LONG); INSERT INTO zz_after VALUES (1)");
  Backup(
      "CREATE TABLE display (id LONG, caption TEXT(50)); INSERT INTO display VALUES (4, 'D');"
      "CREATE TABLE transaction_types (Tid LONG, Name TEXT(50));"
      "INSERT INTO transaction_types VALUES (8, 'eight');"
      "CREATE TABLE user_profile (uid LONG, login TEXT(30));"
      "INSERT INTO user_profile VALUES (10, 'ann');"
      "CREATE TABLE zz_after (id LONG); INSERT INTO zz_after VALUES (2)");

  const RunResult r = Restore();
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_NE(r.err.find("user_profile"), std::string::npos) << r.err;
  EXPECT_EQ(SqlRows("display", "id, caption"), "id,caption\n4,D\n");
  EXPECT_EQ(SqlRows("transaction_types"), "Tid,Name\n8,eight\n");
  EXPECT_EQ(LiveRows("zz_after", "id"), "id\n1\n");
}

TEST_F(JetBackupRouteTest, WithoutTheNewerProviderTheRouteRunsSilentlyOnTheOlderOne) {
  Backup(
      "CREATE TABLE user_profile (uid LONG, login TEXT(30));"
      "INSERT INTO user_profile VALUES (12, 'bo')");

  // Replaces the world's usual list of MSOLEDBSQL and sqloledb, so just the older provider is
  // left. The empty standard error checked below shows that using it brings no warning.
  const RunResult r = Restore({{"VESK_OLEDB_PROVIDERS", "sqloledb"}});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(SqlRows("user_profile"), "uid,login\n12,bo\n");
}

}  // namespace
}  // namespace vesk::test_support
