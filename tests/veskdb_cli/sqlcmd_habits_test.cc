// veskdb sql as a sqlcmd user drives it: output options, scripting variables, standard
// input, the interactive mode with GO, and failures that say where they stopped.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/veskdb_cli/veskdb_fixture.h"

namespace vesk::test_support {
namespace {

// Runs veskdb sql in-process against a small Shop database and compares its output, error text and
// exit codes with fixed expectations. SetUp builds an instance, the database and a one-row table,
// in that order, since each step needs the one before. Tests that expect a statement not to run
// count the rows afterwards, and a count of 1 means the table is untouched.
class SqlcmdHabitsTest : public VeskdbFixture {
 protected:
  void SetUp() override {
    Must({"sql", "instance-create", "QUIRNA"});
    Must({"sql", "-Q",
          "CREATE DATABASE [Shop] ON (NAME=Shop, FILENAME='" + (dir_ / "Shop.mdf") +
              "') LOG ON (NAME=Shop_log, FILENAME='" + (dir_ / "Shop_log.ldf") + "')"});
    // The comma in the name makes the output show whether a value gets quoted.
    Must({"sql", "-d", "Shop", "-Q",
          "CREATE TABLE t (id int, name nvarchar(20)); INSERT INTO t VALUES (1, N'a,b')"});
  }
};

TEST_F(SqlcmdHabitsTest, OutputOptionsAndVariables) {
  const struct {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      // Aligned columns by default, numbers to the right, as sqlcmd prints them.
      {{"-Q", "SELECT * FROM t"}, "id name\n-- ----\n 1 a,b\n"},
      {{"-Q", "SELECT name, id FROM t WHERE id = 0"}, "name id\n---- --\n"},
      {{"-Q", "SELECT NULL AS gone, N'\u00e9t\u00e9' AS word"},
       "gone word\n---- ----\nNULL \u00e9t\u00e9\n"},
      {{"-h", "-1", "-Q", "SELECT * FROM t"}, "1 a,b\n"},
      {{"-s", ";", "-W", "-Q", "SELECT * FROM t"}, "id;name\n--;----\n1;a,b\n"},
      {{"-b", "-E", "-Q", "SELECT COUNT(*) FROM t"},
       "(No column name)\n----------------\n               1\n"},
      // CSV on request.
      {{"--csv", "-Q", "SELECT * FROM t"}, "id,name\n1,\"a,b\"\n"},
      {{"--csv", "-h", "-1", "-Q", "SELECT * FROM t"}, "1,\"a,b\"\n"},
      {{"--csv", "-s", ";", "-Q", "SELECT * FROM t"}, "id;name\n1;a,b\n"},
      {{"--csv", "-v", "table=t", "-v", "Id=1", "-Q", "SELECT name FROM $(table) WHERE id = $(id)"},
       "name\n\"a,b\"\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"sql", "-d", "Shop"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult r = Veskdb(args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, c.out) << c.args.back();
  }
}

TEST_F(SqlcmdHabitsTest, OutputFileTakesTheResults) {
  const RunResult r =
      Veskdb({"sql", "--csv", "-d", "Shop", "-o", dir_ / "out.csv", "-Q", "SELECT id FROM t"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(ReadFile(dir_ / "out.csv"), "id\n1\n");
}

// A result that did not reach its file is a failure, not a silent success.
TEST_F(SqlcmdHabitsTest, AnOutputFileThatCannotBeWrittenFails) {
  // The two cases fail at different moments: a missing folder stops the file from being opened,
  // while /dev/full opens and fails only when data is written.
  const struct {
    const char* name;
    std::string path;
  } cases[] = {
      {"NoSuchFolder", dir_ / "none/out.csv"},
      {"FullDevice", "/dev/full"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Skips only a device this system lacks. The path in the missing folder does not exist either
    // but must still be tried, hence the test for the /dev/ prefix.
    if (!Exists(c.path) && c.path.rfind("/dev/", 0) == 0) continue;
    const RunResult r = Veskdb({"sql", "-d", "Shop", "-o", c.path, "-Q", "SELECT id FROM t"});
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_NE(r.err.find("Cannot write the file \"" + c.path + "\""), std::string::npos) << r.err;
  }
}

TEST_F(SqlcmdHabitsTest, AnUndefinedVariableRunsNothing) {
  // The INSERT stands before the undefined variable, so running statements as they are substituted
  // would leave a second row. All variables must be resolved first.
  const RunResult r =
      Veskdb({"sql", "-d", "Shop", "-Q", "INSERT INTO t VALUES (2, N'x'); SELECT $(nope)"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("'nope' scripting variable not defined"), std::string::npos) << r.err;
  EXPECT_EQ(Veskdb({"sql", "-d", "Shop", "-h", "-1", "-Q", "SELECT COUNT(*) FROM t"}).out, "1\n");
}

TEST_F(SqlcmdHabitsTest, AFailingStatementNamesItsLineAndWhatDidNotRun) {
  const RunResult r = Veskdb({"sql", "--csv", "-d", "Shop", "-i", "-"},
                             "SELECT id FROM t;\n\nSELECT * FROM missing;\nDELETE FROM t\n");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "id\n1\n");
  // As sqlcmd prints a server's message: its number (not the provider's HRESULT), level,
  // state and line.
  EXPECT_EQ(r.err,
            "Msg 208, Level 16, State 1, Line 3\nInvalid object name 'missing'. The statements "
            "after it in the batch did not run.\n");
  const RunResult syntax = Veskdb({"sql", "-d", "Shop", "-Q", "SELECT 1\nSELECT FROM WHERE"});
  EXPECT_EQ(syntax.exit_code, 1);
  EXPECT_EQ(syntax.err,
            "Msg 102, Level 15, State 1, Line 2\nIncorrect syntax near 'FROM'. Nothing in the "
            "batch ran.\n");
  // With -b the script ends at the failure, which is reported alike.
  const RunResult key = Veskdb(
      {"sql", "-d", "Shop", "-b", "-Q",
       "CREATE TABLE k (id int PRIMARY KEY)\nINSERT INTO k VALUES (1)\nINSERT INTO k VALUES (1)"});
  EXPECT_EQ(key.exit_code, 1);
  EXPECT_NE(key.err.find("Msg 2627, Level 14, State 1, Line 3\nViolation of PRIMARY KEY"),
            std::string::npos)
      << key.err;
  EXPECT_EQ(Veskdb({"sql", "-d", "Shop", "-h", "-1", "-Q", "SELECT COUNT(*) FROM t"}).out, "1\n");
}

TEST_F(SqlcmdHabitsTest, InteractiveBatchesEndAtGoAndGoOnAfterAFailureUnlessB) {
  const std::string input =
      "SELECT id\nFROM t\nGO\nSELECT * FROM missing\ngo\nSELECT name FROM t\nGO\nEXIT\n"
      "SELECT 'never'\n";
  RunResult r = Veskdb({"sql", "--csv", "-d", "Shop"}, input);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "id\n1\n\nname\n\"a,b\"\n");
  // Lines count from the batch's first, as the server counts them.
  EXPECT_NE(r.err.find("Line 1\nInvalid object name 'missing'.\n"), std::string::npos) << r.err;

  r = Veskdb({"sql", "--csv", "-d", "Shop", "-b"}, input);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "id\n1\n");

  // The end of the input runs what was gathered.
  r = Veskdb({"sql", "-d", "Shop", "-h", "-1"}, "SELECT id FROM t");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "1\n");
}

TEST_F(SqlcmdHabitsTest, HelpIsQuestionMarkAndHNeedsANumber) {
  RunResult r = Veskdb({"sql", "-?"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.out.find("-h,--headers"), std::string::npos) << r.out;
  r = Veskdb({"sql", "-h", "x", "-Q", "SELECT 1"});
  // Bad options exit with 2, whereas a statement that fails exits with 1.
  EXPECT_EQ(r.exit_code, 2);
}

// A script file as sqlcmd runs it: "GO n" runs the batch n times; a failing batch is
// reported and the next one runs unless -b; lines count from each batch's first.
TEST_F(SqlcmdHabitsTest, AScriptRepeatsABatchWithGoNAndGoesOnAfterAFailureUnlessB) {
  const std::string script =
      "INSERT INTO t VALUES (2, N'x')\nGO 3\n"
      "SELECT 1\nSELECT * FROM missing\nGO\n"
      "SELECT COUNT(*) AS n FROM t\ngo\n";
  RunResult r = Veskdb({"sql", "--csv", "-d", "Shop", "-i", "-"}, script);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.out.find("n\n4\n"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("Msg 208, Level 16, State 1, Line 2\nInvalid object name 'missing'.\n"),
            std::string::npos)
      << r.err;

  r = Veskdb({"sql", "-d", "Shop", "-b", "-i", "-"}, script);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out.find("n\n"), std::string::npos) << "ran past the failing batch: " << r.out;
  EXPECT_EQ(Veskdb({"sql", "-d", "Shop", "-h", "-1", "-Q", "SELECT COUNT(*) FROM t"}).out, "7\n");

  // Not GO lines: the words stay in the batch, where the parser refuses them.
  for (const char* line : {"GO 0", "GO x", "GO -1"}) {
    SCOPED_TRACE(line);
    EXPECT_EQ(
        Veskdb({"sql", "-d", "Shop", "-i", "-"}, std::string("SELECT 1\n") + line + "\n").exit_code,
        1);
  }
}

// :setvar as sqlcmd has it, in a script and in the interactive mode, over -v; a quoted
// value keeps its blanks, "" in it is one quote.
TEST_F(SqlcmdHabitsTest, SetvarSetsAScriptingVariable) {
  RunResult r = Veskdb({"sql", "--csv", "-d", "Shop", "-h", "-1", "-v", "t=nowhere", "-i", "-"},
                       ":setvar t t\n:SETVAR greeting \"say \"\"hi\"\" \"\n"
                       "SELECT COUNT(*) FROM $(t)\nSELECT '$(greeting)'\nGO\n");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // The value is: say "hi" (with the blank), printed as CSV.
  EXPECT_EQ(r.out, "1\n\n\"say \"\"hi\"\" \"\n");
  r = Veskdb({"sql", "-d", "Shop", "-h", "-1"},
             ":setvar col id\nSELECT $(col) FROM t\nGO\n:setvar\nSELECT 2\nGO\n");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "1\n\n2\n");
  EXPECT_NE(r.err.find("Bad :setvar line"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace vesk::test_support
