// vesk-sqlserver end to end with FreeTDS's tsql: the daemon runs on 127.0.0.1 with a free
// port, tsql runs scripts against it, and veskdb reads the same instance in-process.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "tests/tds/server_process.h"

namespace vesk::test_support {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Runs batches through tsql against a live server and compares the printed rows, messages and log
// lines with what is expected. Run opens a new tsql session for each call, so session options and
// open transactions last from batch to batch within a script but not from one Run to the next.
// InProcess then reads the same database without the server, which shows what was really stored
// apart from how FreeTDS prints it. World and server are built before SetUp creates the database.
class TsqlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const RunResult r = world_.CreateVesk();
    ASSERT_EQ(r.exit_code, 0) << r.err;
  }

  // The database is the one the session logs in to, so a name that does not exist fails before the
  // script runs.
  RunResult Run(const std::string& script, const std::string& database = "Vesk") {
    return Tsql(world_, server_.port(), script, database);
  }
  RunResult InProcess(const std::string& sql) { return world_.Veskdb("Vesk", sql); }

  TdsWorld world_;
  // Built from world_ and destroyed before it, which holds only while it is declared below it.
  ServerProcess server_{world_};
};

// The text ends in a newline and no "go", so an INSERT appended to it runs in the same batch as
// the CREATE TABLE.
constexpr const char* kEveryType =
    "CREATE TABLE t (id int PRIMARY KEY, name nvarchar(20), v varchar(10), m money, "
    "d decimal(10,2), big decimal(30,5), dt datetime, sd smalldatetime, da date, "
    "g uniqueidentifier, b varbinary(max), nm nvarchar(max), tx text, nt ntext, im image, "
    "ts timestamp, f float, r real, bt bit, ti tinyint, si smallint, bi bigint, sm smallmoney, "
    "c char(4), nc nchar(3), bn binary(3))\n";

TEST_F(TsqlTest, WritesEveryTypeAndReadsItBackAsTheInProcessServerDoes) {
  // A value longer than a packet in both directions: the batch and the reply are split.
  const std::string long_text(20000, 'x');
  const RunResult r = Run(
      std::string(kEveryType) +
      "INSERT INTO t (id, name, v, m, d, big, dt, sd, da, g, b, nm, tx, nt, im, f, r, bt, ti, si, "
      "bi, sm, c, nc, bn) VALUES (1, N'h\xC3\xA9\xE2\x82\xAC', 'caf\xC3\xA9', 12.3456, -3.25, "
      "-123456789012345678901.5, '2009-07-14 16:30:05', '2009-07-14 16:30', '2010-01-03', "
      "'6F9619FF-8B86-D011-B42D-00C04FC964FF', 0xCAFE, N'" +
      long_text +
      "', 'txt', N'ntx', 0x0102, 1.5, 2.25, 1, 255, -5, 9000000000, 1.25, 'ab', N'xy', "
      "0x010203)\n"
      "INSERT INTO t (id) VALUES (2)\n"
      "go\n"
      "SELECT id, name, v, m, d, big, dt, sd, da, g, b, tx, nt, im, f, r, bt, ti, si, bi, sm, c, "
      "nc, bn FROM t ORDER BY id\n"
      "SELECT nm FROM t WHERE id = 1\n"
      "go\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // The text is FreeTDS's rendering: dates lose their seconds, binary prints without 0x and in
  // lower case, and the fixed-length types are padded, 'ab' to four characters and 'xy' to three.
  // The big decimal keeps all 21 digits before the point and is filled to its scale of 5.
  EXPECT_THAT(
      r.out, HasSubstr("1\th\xC3\xA9\xE2\x82\xAC\tcaf\xC3\xA9\t12.3456\t-3.25\t"
                       "-123456789012345678901.50000\tJul 14 2009 04:30PM\tJul 14 2009 04:30PM\t"
                       "Jan  3 2010 12:00AM\t6F9619FF-8B86-D011-B42D-00C04FC964FF\tcafe\ttxt\tntx\t"
                       "0102\t1.5\t2.25\t1\t255\t-5\t9000000000\t1.2500\tab  \txy \t010203\n"));
  // The second row gave only an id, so the other 23 of the 24 selected columns are NULL.
  EXPECT_THAT(r.out, HasSubstr("2\tNULL\tNULL\tNULL\tNULL\tNULL\tNULL\tNULL\tNULL\tNULL\tNULL\t"
                               "NULL\tNULL\tNULL\tNULL\tNULL\tNULL\tNULL\tNULL\tNULL\tNULL\tNULL\t"
                               "NULL\tNULL\n"));
  EXPECT_THAT(r.out, HasSubstr("(2 rows affected)"));
  EXPECT_THAT(r.out, HasSubstr("\n" + long_text + "\n"));
  // tsql writes server errors to standard error with this prefix, so its absence means that no
  // statement failed.
  EXPECT_THAT(r.err, Not(HasSubstr("Msg ")));

  // The same rows, read in-process.
  const RunResult local = InProcess(
      "SELECT id, name, v, m, d, big, dt, sd, da, g, b, f, bt, bi, sm, bn FROM t ORDER BY id");
  ASSERT_EQ(local.exit_code, 0) << local.err;
  // Here the seconds that tsql dropped are visible, and NULL is an empty field: 16 columns leave
  // 15 commas after the 2.
  EXPECT_EQ(local.out,
            "id,name,v,m,d,big,dt,sd,da,g,b,f,bt,bi,sm,bn\n"
            "1,h\xC3\xA9\xE2\x82\xAC,caf\xC3\xA9,12.3456,-3.25,-123456789012345678901.50000,"
            "2009-07-14 16:30:05,2009-07-14 16:30:00,2010-01-03,"
            "6F9619FF-8B86-D011-B42D-00C04FC964FF,0xCAFE,1.5,1,9000000000,1.2500,0x010203\n"
            "2,,,,,,,,,,,,,,,\n");
}

TEST_F(TsqlTest, AnswersTheQueriesUsersTryFirst) {
  const RunResult r =
      Run("SELECT 1 AS n, 'x', 7 / 2.0 AS q\ngo\n"
          "SELECT DB_NAME() AS db, @@VERSION AS version\ngo\n"
          "SELECT name, database_id, state_desc FROM sys.databases ORDER BY database_id\ngo\n"
          "EXEC sp_databases\ngo\n"
          "SELECT GETDATE() AS now\ngo\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_THAT(r.err, Not(HasSubstr("Msg ")));
  // The second column has no name, hence the two tabs in a row in the heading. Dividing by the
  // decimal 2.0 gives a decimal result with six places, where 7 / 2 would give the integer 3.
  EXPECT_THAT(r.out, HasSubstr("n\t\tq\n1\tx\t3.500000\n"));
  EXPECT_THAT(r.out, HasSubstr("db\tversion\nVesk\tvesk-sqlserver "));
  EXPECT_THAT(r.out, HasSubstr("SQL Server stand-in of vesk-restore"));
  // User databases are numbered from 5, after the four ids SQL Server keeps for its system
  // databases. The row count directly after Vesk shows that nothing else is listed.
  EXPECT_THAT(r.out, HasSubstr("name\tdatabase_id\tstate_desc\nmaster\t1\tONLINE\n"
                               "Vesk\t5\tONLINE\n(2 rows affected)"));
  // The size that follows master is left out of the match, as it is no fixed value.
  EXPECT_THAT(r.out, HasSubstr("DATABASE_NAME\tDATABASE_SIZE\tREMARKS\nmaster\t"));
  EXPECT_THAT(r.out, HasSubstr("\nVesk\t"));
  // The clock's value cannot be known in advance, so only its shape is checked: month name, a day
  // padded with a space or not, and a four-digit year.
  EXPECT_THAT(r.out, ::testing::ContainsRegex("now\n[A-Z][a-z][a-z] [ 0-9][0-9] [0-9]{4} "));
}

// Each limit and error of the server as a real one reports it: its number, severity and
// state, and the line of its batch that the failing statement begins on.
TEST_F(TsqlTest, FailuresCarryTheServersNumbersSeveritiesStatesAndLines) {
  // This leaves one row, (1, 'a'), which the duplicate key and UPDATE cases below work against and
  // which must be unchanged at the end.
  ASSERT_EQ(Run("CREATE TABLE k (id int PRIMARY KEY, s nvarchar(3) NOT NULL, "
                "d decimal(5,2), dt datetime)\n"
                "INSERT INTO k VALUES (1, N'a', NULL, NULL)\ngo\n")
                .exit_code,
            0);
  // One row more than a VALUES list may hold.
  std::string too_many_rows = "INSERT INTO k (id, s) VALUES (10, N'a')";
  // Id 10 above and ids 11 to 1010 here make 1001 rows, against a limit of 1000.
  for (int id = 11; id <= 1010; ++id) too_many_rows += ", (" + std::to_string(id) + ", N'a')";
  // The t and 128 x's make a name of 129 characters, one over the limit for identifiers.
  const std::string long_name = "SELECT * FROM t" + std::string(128, 'x');
  struct Case {
    std::string batch;
    const char* message;
    int line;
  };
  const Case cases[] = {
      {"SELECT * FROM nosuch", "Msg 208 (severity 16, state 1)", 1},
      {too_many_rows, "Msg 10738 (severity 15, state 1)", 1},
      {long_name, "Msg 103 (severity 15, state 4)", 1},
      {"INSERT INTO k VALUES (1, N'b', NULL, NULL)", "Msg 2627 (severity 14, state 1)", 1},
      {"INSERT INTO k (id, s) VALUES (2, N'toolong')", "Msg 2628 (severity 16, state 1)", 1},
      {"UPDATE k SET s = N'toolong' WHERE id = 1", "Msg 2628 (severity 16, state 1)", 1},
      {"INSERT INTO k (id) VALUES (3)", "Msg 515 (severity 16, state 2)", 1},
      {"INSERT INTO k (id, s, d) VALUES (4, N'a', 1000)", "Msg 8115 (severity 16, state 2)", 1},
      {"SELECT 2147483647 + 1", "Msg 8115 (severity 16, state 2)", 1},
      {"SELECT 99999999999999999999999999999999999999 * 10", "Msg 8115 (severity 16, state 2)", 1},
      {"INSERT INTO k (id, s, dt) VALUES (5, N'a', '2009-02-30')", "Msg 242 (severity 16, state 3)",
       1},
      {"INSERT INTO k (id, s, dt) VALUES (5, N'a', 'July')", "Msg 241 (severity 16, state 1)", 1},
      {"SELECT FROM WHERE", "Msg 102 (severity 15, state 1)", 1},
      {"SELECT nope FROM k", "Msg 207 (severity 16, state 1)", 1},
      {"SELECT 1 / 0", "Msg 8134 (severity 16, state 1)", 1},
      {"SELECT NOSUCH()", "Msg 195 (severity 15, state 10)", 1},
      {"EXEC sp_nosuch", "Msg 2812 (severity 16, state 62)", 1},
      {"SELECT 'unclosed", "Msg 105 (severity 15, state 1)", 1},
      {"ROLLBACK", "Msg 3903 (severity 16, state 1)", 1},
      {"COMMIT", "Msg 3902 (severity 16, state 1)", 1},
      {"DROP TABLE nosuch", "Msg 3701 (severity 14, state 1)", 1},
      {"BEGIN TRANSACTION\nCREATE DATABASE Other", "Msg 226 (severity 16, state 1)", 2},
      {"CREATE TABLE u (id int IDENTITY)", "Msg 50000 (severity 16, state 1)", 1},
      // The line a failing statement begins on, counted from the batch's first.
      {"SELECT 1\nSELECT 2\n\nSELECT *\n  FROM nosuch", "Msg 208 (severity 16, state 1)", 4},
      {"SELECT 1;\n\nSELECT 1 / 0", "Msg 8134 (severity 16, state 1)", 3},
      // A statement that does not parse names the line the parser stopped on.
      {"SELECT 1\nSELECT 2\nSELECT FROM WHERE", "Msg 102 (severity 15, state 1)", 3},
  };
  for (const Case& c : cases) {
    // Each batch gets its own session, so the transaction that the CREATE DATABASE case leaves
    // open cannot reach the next case.
    const RunResult r = Run(c.batch + "\ngo\n");
    // The batch is cut to 200 characters in the failure text because the VALUES case is many
    // thousands long.
    EXPECT_THAT(r.err, HasSubstr(c.message)) << c.batch.substr(0, 200);
    EXPECT_THAT(r.err, HasSubstr(" Line " + std::to_string(c.line) + ":\n"))
        << c.batch.substr(0, 200);
  }
  // None of them changed a row; the connection after them is served as before.
  const RunResult after = Run("SELECT id, s FROM k\ngo\n");
  EXPECT_THAT(after.out, HasSubstr("id\ts\n1\ta\n(1 row affected)"));
}

// A session's language and DATEFORMAT decide how "YYYY-MM-DD" and separated numbers read
// into datetime; ISO 8601 with 'T', YYYYMMDD and the date type's YYYY-MM-DD never move.
TEST_F(TsqlTest, DatesReadByTheSessionsLanguageAndDateformat) {
  // One session runs all of this, and each SET holds until the next. British reads day before
  // month, so '2009-07-04' becomes 7 April as datetime but stays 4 July as date, and '04/07/2009'
  // is 4 July. Under mdy the same '04/07/2009' is 7 April. Under dmy '2009-07-14' would need a
  // month 14 and fails.
  const RunResult r =
      Run("CREATE TABLE dd (id int PRIMARY KEY, dt datetime, da date)\ngo\n"
          "SELECT @@LANGUAGE AS lang, @@DATEFIRST AS df\ngo\n"
          "SET LANGUAGE British\ngo\n"
          "SELECT @@LANGUAGE AS lang, @@DATEFIRST AS df\ngo\n"
          "INSERT INTO dd VALUES (1, '2009-07-04', '2009-07-04')\n"
          "INSERT INTO dd VALUES (2, '2009-07-04T10:00:00', '04/07/2009')\ngo\n"
          "SET DATEFORMAT mdy\ngo\n"
          "INSERT INTO dd VALUES (3, '04/07/2009', '20090704')\ngo\n"
          "SET DATEFORMAT dmy\ngo\n"
          "INSERT INTO dd VALUES (4, '2009-07-14', NULL)\ngo\n"
          "INSERT INTO dd VALUES (5, 'July', NULL)\ngo\n"
          "SET DATEFORMAT xyz\ngo\n"
          "SET LANGUAGE Klingon\ngo\n"
          "SET DATEFIRST 9\ngo\n"
          "SET DATEFIRST 3\ngo\n"
          "SELECT @@LANGUAGE AS lang, @@DATEFIRST AS df\ngo\n");
  EXPECT_THAT(r.out, HasSubstr("lang\tdf\nus_english\t7\n"));
  EXPECT_THAT(r.out, HasSubstr("lang\tdf\nBritish\t1\n"));
  // The refused SET LANGUAGE and SET DATEFIRST 9 changed nothing: the language is still British,
  // and the 3 comes from the valid SET after them.
  EXPECT_THAT(r.out, HasSubstr("lang\tdf\nBritish\t3\n"));
  for (const char* message :
       {"Msg 242 (severity 16", "Msg 241 (severity 16", "Msg 2741 (severity 16",
        "Msg 2732 (severity 16", "Msg 2742 (severity 16"}) {
    EXPECT_THAT(r.err, HasSubstr(message));
  }
  const RunResult local = InProcess("SELECT id, dt, da FROM dd ORDER BY id");
  ASSERT_EQ(local.exit_code, 0) << local.err;
  // Rows 4 and 5 are absent because their INSERTs failed on the date.
  EXPECT_EQ(local.out,
            "id,dt,da\n"
            "1,2009-04-07 00:00:00,2009-07-04\n"
            "2,2009-07-04 10:00:00,2009-07-04\n"
            "3,2009-04-07 00:00:00,2009-07-04\n");
}

// FreeTDS reads the wire forms of time, datetime2 and datetimeoffset (whose UTC it turns
// back into the local time written) as the server sends them.
TEST_F(TsqlTest, TheNewDateAndTimeTypesReadAsFreeTdsReadsThem) {
  const RunResult r =
      Run("CREATE TABLE nd (id int PRIMARY KEY, a datetime2, b time(1), c datetimeoffset(0), "
          "d date)\ngo\n"
          "INSERT INTO nd VALUES (1, '2024-02-29 13:14:15.1234567', '13:14:15.5', "
          "'2024-02-29 23:14:15 +05:30', '0001-01-01')\ngo\n"
          "SELECT a, b, c, d FROM nd\ngo\n"
          "SELECT CONVERT(varchar(30), CAST('2024-02-29' AS datetime2), 103) AS f, "
          "DATEADD(day, 1, CAST('2024-02-29' AS date)) AS g\ngo\n");
  // A time prints on 1 January 1900. The offset value shows 11:14PM, the local time as written,
  // not 05:44PM, which is the same moment in UTC.
  EXPECT_THAT(r.out, HasSubstr("a\tb\tc\td\nFeb 29 2024 01:14PM\tJan  1 1900 01:14PM\t"
                               "Feb 29 2024 11:14PM\tJan  1 1 12:00AM\n"));
  // Style 103 is day/month/year, and 2024 is a leap year, so the day after 29 February is 1 March.
  EXPECT_THAT(r.out, HasSubstr("f\tg\n29/02/2024\tMar  1 2024 12:00AM\n"));
  // The in-process text keeps the seven decimals and the offset that tsql's format does not show.
  EXPECT_EQ(InProcess("SELECT a, b, c, d FROM nd").out,
            "a,b,c,d\n2024-02-29 13:14:15.1234567,13:14:15.5,2024-02-29 23:14:15 +05:30,"
            "0001-01-01\n");
}

TEST_F(TsqlTest, ABatchStopsAtItsFirstFailureAndKeepsWhatRanBefore) {
  // The middle batch fails on its second INSERT: the first row stays, as no transaction was begun,
  // and id 2 is never tried. The SELECT still runs because a failure ends only its own batch.
  const RunResult r =
      Run("CREATE TABLE b (id int PRIMARY KEY)\ngo\n"
          "INSERT INTO b VALUES (1)\nINSERT INTO b VALUES (1)\nINSERT INTO b VALUES (2)\ngo\n"
          "SELECT id FROM b\ngo\n");
  EXPECT_THAT(r.err, HasSubstr("Msg 2627"));
  EXPECT_THAT(r.out, HasSubstr("id\n1\n(1 row affected)"));
}

TEST_F(TsqlTest, ATransactionRolledBackOrLeftOpenChangesNothing) {
  ASSERT_EQ(Run("CREATE TABLE x (id int)\ngo\n").exit_code, 0);
  // The transaction spans several batches: the first count sees the session's own row, the second
  // comes after the ROLLBACK. The script then ends inside another transaction on purpose.
  const RunResult r =
      Run("BEGIN TRANSACTION\ngo\nINSERT INTO x VALUES (1)\ngo\nSELECT COUNT(*) FROM x\ngo\n"
          "ROLLBACK TRANSACTION\ngo\nSELECT COUNT(*) FROM x\ngo\n"
          "BEGIN TRANSACTION\nINSERT INTO x VALUES (2)\ngo\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("\n1\n(1 row affected)"));
  EXPECT_THAT(r.out, HasSubstr("\n0\n(1 row affected)"));
  // tsql left with its transaction open: the server rolled it back.
  EXPECT_EQ(InProcess("SELECT COUNT(*) FROM x").out, "(No column name)\n0\n");
  const RunResult committed =
      Run("BEGIN TRANSACTION\nINSERT INTO x VALUES (3)\nCOMMIT TRANSACTION\ngo\n");
  ASSERT_EQ(committed.exit_code, 0) << committed.err;
  // Only 3 is there, so the rows 1 and 2 from the two abandoned transactions are gone while the
  // committed one is stored.
  EXPECT_EQ(InProcess("SELECT id FROM x").out, "id\n3\n");
}

TEST_F(TsqlTest, BackupAndRestoreRunAndARefusedRestoreChangesNothing) {
  const std::string bak = world_.dir() / "Vesk.bak";
  const std::string side = world_.dir() / "Veskback.mdf";
  const std::string side_log = world_.dir() / "Veskback_log.ldf";
  // MOVE gives the copy its own data and log files; without it the restore would aim at the paths
  // recorded in the backup, which belong to Vesk. The same statement is used again below, where
  // REPLACE lets it target the database that now exists.
  const std::string restore = "RESTORE DATABASE Veskback FROM DISK = '" + bak +
                              "' WITH REPLACE, MOVE 'Vesk' TO '" + side +
                              "', MOVE 'Vesk_log' TO '" + side_log + "'\ngo\n";
  const RunResult r =
      Run("CREATE TABLE s (id int)\nINSERT INTO s VALUES (42)\ngo\n"
          "BACKUP DATABASE Vesk TO DISK = '" +
          bak + "'\ngo\n" + restore);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_THAT(r.err, Not(HasSubstr("Msg ")));
  // Logging in to Veskback itself shows that the restored database is online and not just that its
  // files were written.
  EXPECT_THAT(Run("SELECT id FROM s\ngo\n", "Veskback").out, HasSubstr("id\n42\n"));

  // The good backup is overwritten in place, so the second RESTORE differs from the first in
  // nothing but the file's content.
  WriteFile(bak, "this is no backup");
  // The session sits in master because a RESTORE needs the database it replaces to be free of
  // connections, its own included.
  const RunResult refused = Run(restore, "master");
  EXPECT_THAT(refused.err, HasSubstr("Msg 3241 (severity 16"));
  EXPECT_THAT(refused.err, HasSubstr("Msg 3013 (severity 16, state 1)"));
  EXPECT_THAT(refused.err, HasSubstr("RESTORE DATABASE is terminating abnormally."));
  // The old row must still be readable, so the backup has to be rejected before the existing
  // database is touched.
  EXPECT_THAT(Run("SELECT id FROM s\ngo\n", "Veskback").out, HasSubstr("id\n42\n"));
}

TEST_F(TsqlTest, SessionOptionsAreHonoured) {
  // All batches share one session, so an option set in one is still in force in the next until it
  // is switched off.
  const RunResult r =
      Run("CREATE TABLE o (id int PRIMARY KEY, t nvarchar(max))\n"
          "go\n"
          "SET NOCOUNT ON; INSERT INTO o VALUES (1, N'abcdef')\n"
          "go\n"
          // The INSERT begins a transaction, which ROLLBACK ends.
          "SET NOCOUNT OFF SET IMPLICIT_TRANSACTIONS ON\n"
          "INSERT INTO o VALUES (2, N'implicit')\n"
          "ROLLBACK\n"
          "go\n"
          // The failed INSERT rolls the transaction back, so the COMMIT has none to end.
          "SET IMPLICIT_TRANSACTIONS OFF SET XACT_ABORT ON\n"
          "BEGIN TRANSACTION\n"
          "INSERT INTO o VALUES (3, N'aborted')\n"
          "INSERT INTO o VALUES (3, N'twice')\n"
          "go\n"
          "COMMIT\n"
          "go\n"
          "SET TEXTSIZE 4\n"
          "SELECT t AS cut FROM o WHERE id = 1\n"
          "go\n"
          "SET ANSI_NULLS OFF\n"
          "go\n");
  // TEXTSIZE counts bytes and nvarchar takes two for each of these letters, so 4 leaves 'ab' of
  // 'abcdef'.
  EXPECT_THAT(r.out, HasSubstr("cut\nab\n"));
  EXPECT_THAT(r.err, HasSubstr("Msg 2627"));
  EXPECT_THAT(r.err, HasSubstr("Msg 3902"));
  EXPECT_THAT(r.err, HasSubstr("SET ANSI_NULLS OFF is not supported by this server."));
  // Row 2 went with the explicit ROLLBACK, and row 3 with the failed duplicate under XACT_ABORT,
  // so row 1 is what remains.
  EXPECT_EQ(InProcess("SELECT id, t FROM o").out, "id,t\n1,abcdef\n");
}

TEST_F(TsqlTest, AFailedLoginTellsTheClientNothingButTheLogSaysWhy) {
  struct Case {
    const char* user;
    const char* password;
    const char* logged;
  };
  // The second case sends the real password with an unknown name, so the log check further down
  // covers a right password as well as a wrong one.
  const Case cases[] = {
      {kTestLogin, "wrong", "wrong password for login 'tester'"},
      {"nobody", kTestPassword, "no login named 'nobody'"},
  };
  for (const Case& c : cases) {
    const RunResult r =
        Tsql(world_, server_.port(), "SELECT * FROM nosuch\ngo\n", "Vesk", c.password, c.user);
    EXPECT_NE(r.exit_code, 0);
    // Both cases must give the client the same number, state and wording, so it cannot tell an
    // unknown login from a wrong password.
    EXPECT_THAT(r.err, HasSubstr("Msg 18456 (severity 14, state 1)"));
    EXPECT_THAT(r.err, HasSubstr(std::string("Login failed for user '") + c.user + "'."));
    EXPECT_THAT(r.err, Not(HasSubstr(c.logged)));
    EXPECT_THAT(server_.Log(), HasSubstr(c.logged));
  }
  // The closing quote is part of the search because the log's own reason begins with "wrong
  // password"; a plain "wrong" would match that.
  EXPECT_THAT(server_.Log(), Not(HasSubstr("wrong'")));
  EXPECT_THAT(server_.Log(), Not(HasSubstr(kTestPassword)));
  // The next client is served.
  EXPECT_EQ(Run("SELECT COUNT(*) FROM INFORMATION_SCHEMA.TABLES\ngo\n").exit_code, 0);
}

TEST_F(TsqlTest, AnUnknownDatabaseRefusesTheLogin) {
  // The login and its password are the right ones here, so the database name is what the refusal
  // is about.
  const RunResult r = Run("SELECT 1\ngo\n", "Nosuch");
  EXPECT_NE(r.exit_code, 0);
  EXPECT_THAT(r.err, HasSubstr("Msg 4060"));
}

TEST_F(TsqlTest, SigtermStopsTheServerCleanly) {
  ASSERT_EQ(Run("CREATE TABLE z (id int)\ngo\n").exit_code, 0);
  // Stop gives the server's exit status, and 0 means that it ended by itself and in order.
  EXPECT_EQ(server_.Stop(), 0);
  EXPECT_THAT(server_.Log(), HasSubstr("stopped"));
  // The server is gone by now, so the table can come only from what it had stored on disk.
  EXPECT_EQ(InProcess("SELECT COUNT(*) FROM z").out, "(No column name)\n0\n");
}

}  // namespace
}  // namespace vesk::test_support
