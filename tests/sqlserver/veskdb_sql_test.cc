// veskdb sql, run as a program: creating an instance, running batches, CSV output and
// failures.

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

namespace vesk::test_support {
namespace {

// Each test gets a fresh fixture and so an empty folder of its own, which is why nearly every test
// creates QUIRNA anew. State passes between the runs of one test only through that folder, as each
// command is a separate process.
class VeskdbSqlTest : public ::testing::Test {
 protected:
  // VESK_INSTANCES points into the test's folder, which keeps the runs away from any instance of
  // the user's.
  RunResult Sql(std::vector<std::string> args) {
    args.insert(args.begin(), "sql");
    return RunProgram(VeskdbBinary(), args, {{"VESK_INSTANCES", dir_ / "instances"}});
  }
  RunResult Query(const std::string& database, const std::string& sql) {
    return Sql({"--csv", "-d", database, "-Q", sql});
  }
  // ASSERT_EQ returns from Ok alone; the calling test records the failure and carries on.
  void Ok(const RunResult& r) { ASSERT_EQ(r.exit_code, 0) << r.err; }

  TempDir dir_;
};

TEST_F(VeskdbSqlTest, CreatesAnInstanceAndADatabaseAndPrintsCsv) {
  Ok(Sql({"instance-create", "QUIRNA"}));
  Ok(Query("master", "CREATE DATABASE [Vesk] ON (NAME=Vesk, FILENAME='" + (dir_ / "Vesk.mdf") +
                         "') LOG ON (NAME=Vesk_log, FILENAME='" + (dir_ / "Vesk_log.ldf") + "')"));
  EXPECT_TRUE(Exists(dir_ / "Vesk.mdf"));
  EXPECT_TRUE(Exists(dir_ / "Vesk_log.ldf"));
  Ok(Query("Vesk",
           "CREATE TABLE t (id int, name nvarchar(20), price money, at datetime, flag bit, "
           "blob varbinary(4), amount decimal(6,2))\n"
           "INSERT INTO t VALUES (1, N'plain', 1.5, '2009-07-14 16:30', 1, 0xCAFE, 3.1);\n"
           "INSERT INTO t VALUES (2, N'', NULL, NULL, 0, NULL, -0.5)\n"
           "INSERT INTO t VALUES (3, N'a,b \"c\"', 0, '2010-01-03', NULL, 0x, 0)\n"
           "INSERT INTO t (id, name) VALUES (4, N'two\nlines')"));
  // The rows pin down what CSV must keep apart: NULL is an empty field while an empty string is
  // "", and an empty binary is 0x. Fields with a comma, quote or newline are quoted, with inner
  // quotes doubled. Row 4 names two columns, so its other five are NULL.
  const RunResult r = Query("Vesk", "SELECT * FROM t ORDER BY id");
  Ok(r);
  EXPECT_EQ(r.out,
            "id,name,price,at,flag,blob,amount\n"
            "1,plain,1.5000,2009-07-14 16:30:00,1,0xCAFE,3.10\n"
            "2,\"\",,,0,,-0.50\n"
            "3,\"a,b \"\"c\"\"\",0.0000,2010-01-03 00:00:00,,0x,0.00\n"
            "4,\"two\nlines\",,,,,\n");
}

TEST_F(VeskdbSqlTest, RunsBatchesFromAFileAndSeparatesResultSets) {
  Ok(Sql({"instance-create", "QUIRNA"}));
  WriteFile(dir_ / "batch.sql",
            "CREATE TABLE a (x int)\nGO\nINSERT INTO a VALUES (1)\nGO\n"
            "SELECT x FROM a; SELECT COUNT(*) AS n FROM a\n");
  // Without --csv a header is underlined with dashes, and a blank line separates result sets.
  // CREATE and INSERT print nothing.
  const RunResult r = Sql({"-i", dir_ / "batch.sql"});
  Ok(r);
  EXPECT_EQ(r.out, "x\n-\n1\n\nn\n-\n1\n");
}

TEST_F(VeskdbSqlTest, ComputedColumnsWithoutANameGetTheUsualHeader) {
  Ok(Sql({"instance-create", "QUIRNA"}));
  const RunResult r = Query("master", "SELECT 1 AS n, 'x', DB_NAME(); EXEC sp_databases");
  Ok(r);
  // Compares everything before the sp_databases header exactly, including the blank line between
  // the sets; of the later output only the header and the start of the first row are checked.
  EXPECT_EQ(r.out.substr(0, r.out.find("DATABASE_NAME")),
            "n,(No column name),(No column name)\n1,x,master\n\n");
  EXPECT_NE(r.out.find("DATABASE_NAME,DATABASE_SIZE,REMARKS\nmaster,"), std::string::npos) << r.out;
}

TEST_F(VeskdbSqlTest, AFailurePrintsTheServersMessageAndExitsNonZero) {
  Ok(Sql({"instance-create", "QUIRNA"}));
  // Table a is empty, so its SELECT prints just a header. The table outlives this failed run and
  // is used again at the end of the test.
  const RunResult r = Query("master", "CREATE TABLE a (x int); SELECT x FROM a; SELECT y FROM a");
  EXPECT_NE(r.exit_code, 0);
  EXPECT_EQ(r.out, "x\n");  // what ran before the failure is printed
  EXPECT_NE(r.err.find("Invalid column name 'y'."), std::string::npos) << r.err;

  const RunResult syntax = Query("master", "SELEC 1");
  EXPECT_NE(syntax.exit_code, 0);
  EXPECT_NE(syntax.err.find("Incorrect syntax near 'SELEC'."), std::string::npos) << syntax.err;

  const RunResult missing = Sql({"-S", ".\\NOWHERE", "-Q", "SELECT * FROM x"});
  EXPECT_NE(missing.exit_code, 0);
  EXPECT_NE(missing.err.find("SQL Server does not exist or access denied"), std::string::npos);

  const RunResult twice = Sql({"instance-create", "QUIRNA"});
  EXPECT_NE(twice.exit_code, 0);
  EXPECT_NE(twice.err.find("already exists"), std::string::npos) << twice.err;

  // From the instances folder, ../x would be x in the test's folder, which is where the next check
  // looks.
  const RunResult unsafe = Sql({"instance-create", "../x"});
  EXPECT_NE(unsafe.exit_code, 0);
  EXPECT_FALSE(Exists(dir_ / "x"));

  // The program ends with the transaction still open: that counts as a failure, and the inserted
  // row must be gone when the next process counts.
  const RunResult open_transaction = Query("master", "BEGIN TRAN; INSERT INTO a VALUES (5)");
  EXPECT_NE(open_transaction.exit_code, 0);
  EXPECT_EQ(Query("master", "SELECT COUNT(*) AS n FROM a").out, "n\n0\n");
}

TEST_F(VeskdbSqlTest, ExplainsItsOptions) {
  const RunResult help = Sql({"--help"});
  EXPECT_EQ(help.exit_code, 0);
  for (const char* word : {"-S", "-d", "-Q", "-i", "instance-create"}) {
    EXPECT_NE(help.out.find(word), std::string::npos) << word;
  }
  EXPECT_NE(Sql({"-Q", "SELECT 1", "-i", "x.sql"}).exit_code, 0);
  EXPECT_NE(Sql({}).exit_code, 0);
}

}  // namespace
}  // namespace vesk::test_support
