// veskdb jet, end to end: the built tool on real files.

#include <gtest/gtest.h>

#include <sstream>

#include "tests/jet/type_cases.h"
#include "tests/support/test_support.h"

namespace vesk::jet_test {
namespace {

using test_support::ReadFile;
using test_support::RunProgram;
using test_support::RunResult;
using test_support::TempDir;
using test_support::VeskdbBinary;

// Puts "jet" before the arguments and returns the result unchecked, so tests of failures can look
// at the exit code and the error text themselves.
RunResult Jet(const std::vector<std::string>& args,
              const std::map<std::string, std::string>& env = {}) {
  std::vector<std::string> all{"jet"};
  all.insert(all.end(), args.begin(), args.end());
  return RunProgram(VeskdbBinary(), all, env);
}

// Runs and expects success; the output on failure says why.
std::string JetOk(const std::vector<std::string>& args,
                  const std::map<std::string, std::string>& env = {}) {
  const RunResult r = Jet(args, env);
  // A fatal ASSERT cannot be used in a function that returns a value, so after a failure here the
  // calling test carries on with whatever was printed.
  EXPECT_EQ(r.exit_code, 0) << r.err;
  return r.out;
}

// Checks the same cases as the engine test, but through three separate runs of the tool, so each
// value must survive in the file between them.
TEST(VeskdbJetTest, EveryTypeRoundTripsThroughCreateExecAndQuery) {
  TempDir dir;
  const std::string file = dir / "types.mdb";
  const auto cases = TypeCases();
  JetOk({"create", file});
  std::string script = CreateStatement("t", cases);
  // The statements are joined into a single script, which exec has to split again without being
  // misled by the quotes, commas and line break inside the literals.
  for (const auto& s : InsertStatements("t", cases)) script += ";\n" + s;
  JetOk({"exec", file, script});

  std::string header, values, nulls;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    header += (i ? ",c" : "c") + std::to_string(i);
    values += (i ? "," : "") + cases[i].csv;
    // A Null prints as nothing between the commas, while empty text prints as a pair of quotes, so
    // the two stay apart. The counter gives 42 because the first row stored 41.
    nulls += (i ? "," : "") + std::string(cases[i].nullable ? "" : "42");
  }
  // The output is compared whole, not line by line, because one memo value contains a line break
  // and its record spans two lines.
  EXPECT_EQ(JetOk({"query", file, "SELECT * FROM t"}),
            header + "\n" + values + "\n" + nulls + "\n");
}

// zeta is created before alpha, so a listing sorted by name would fail. With --system, the system
// tables come ahead of both.
TEST(VeskdbJetTest, TablesAreListedInEngineOrder) {
  TempDir dir;
  const std::string file = dir / "t.mdb";
  JetOk({"create", file});
  JetOk({"exec", file,
         "CREATE TABLE zeta (id COUNTER PRIMARY KEY, [first name] TEXT(20) NOT NULL); "
         "CREATE TABLE alpha (amount CURRENCY, photo LONGBINARY, n INTEGER)"});
  EXPECT_EQ(JetOk({"tables", file}), "zeta\nalpha\n");
  EXPECT_EQ(JetOk({"tables", file, "--system"}), "MSysObjects\nMSysSecurity\nzeta\nalpha\n");
  // A key declared on a column is printed as a clause at the end, and a name with a space keeps
  // its brackets.
  EXPECT_EQ(JetOk({"schema", file}),
            "CREATE TABLE zeta (id COUNTER, [first name] TEXT(20) NOT NULL, PRIMARY KEY (id));\n"
            "CREATE TABLE alpha (amount CURRENCY, photo LONGBINARY, n INTEGER);\n");
  EXPECT_EQ(JetOk({"schema", file, "--system"}),
            "CREATE TABLE MSysObjects (Id LONG, Name TEXT(64) NOT NULL UNIQUE, Type INTEGER NOT "
            "NULL, Flags LONG NOT NULL, PRIMARY KEY (Id));\n"
            "CREATE TABLE MSysSecurity (Algorithm TEXT(32) NOT NULL, Iterations LONG NOT NULL, "
            "Salt LONGBINARY NOT NULL, Hash LONGBINARY NOT NULL);\n"
            "CREATE TABLE zeta (id COUNTER, [first name] TEXT(20) NOT NULL, PRIMARY KEY (id));\n"
            "CREATE TABLE alpha (amount CURRENCY, photo LONGBINARY, n INTEGER);\n");
}

// The user tables' lines of `veskdb jet schema`.
std::string UserTables(const std::string& file) {
  // Each definition takes one line, so the system tables can be dropped by how their line starts.
  // CREATE INDEX lines are kept.
  std::string out;
  std::istringstream lines(JetOk({"schema", file, "--system"}));
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with("CREATE TABLE MSys")) out += line + "\n";
  }
  return out;
}

TEST(VeskdbJetTest, TablesPrintTheWholeDefinitionAsDdlThatMakesItAgain) {
  // The printed form may differ from what was typed. NOT NULL on a key column and the name of the
  // constraint are dropped, a currency default of -3.5 gets its four places as -3.5000, and the
  // unique index is printed before the plain one although it was created second.
  const struct {
    std::string ddl;
    std::string printed;
  } cases[] = {
      {"CREATE TABLE t2 (code TEXT(5) UNIQUE, n LONG DEFAULT 7, PRIMARY KEY (code))",
       "CREATE TABLE t2 (code TEXT(5) UNIQUE, n LONG DEFAULT 7, PRIMARY KEY (code));\n"},
      {"CREATE TABLE [order lines] ([order] LONG NOT NULL, line INTEGER, qty DOUBLE NOT NULL, "
       "CONSTRAINT pk PRIMARY KEY ([order], line), UNIQUE (qty, line))",
       "CREATE TABLE [order lines] ([order] LONG, line INTEGER, qty DOUBLE NOT NULL, PRIMARY KEY "
       "([order], line), UNIQUE (qty, line));\n"},
      {"CREATE TABLE d (t TEXT(10) DEFAULT 'it''s', m MEMO DEFAULT '', c CURRENCY DEFAULT "
       "-3.5, f DOUBLE DEFAULT 0.1, s SINGLE DEFAULT 1.5, w DATETIME DEFAULT #2001-02-03 "
       "04:05:06#, y YESNO DEFAULT TRUE, b BYTE DEFAULT 255, i INTEGER DEFAULT -3, "
       "bin LONGBINARY DEFAULT 0x00FF, z LONG DEFAULT NULL)",
       "CREATE TABLE d (t TEXT(10) DEFAULT 'it''s', m MEMO DEFAULT '', c CURRENCY DEFAULT "
       "-3.5000, f DOUBLE DEFAULT 0.1, s SINGLE DEFAULT 1.5, w DATETIME DEFAULT #2001-02-03 "
       "04:05:06#, y YESNO DEFAULT TRUE, b BYTE DEFAULT 255, i INTEGER DEFAULT -3, "
       "bin LONGBINARY DEFAULT 0x00FF, z LONG DEFAULT NULL);\n"},
      {"CREATE TABLE ix (a LONG, b TEXT(5), c LONG); CREATE INDEX byb ON ix (b, a); "
       "CREATE UNIQUE INDEX [by c] ON ix (c)",
       "CREATE TABLE ix (a LONG, b TEXT(5), c LONG);\nCREATE UNIQUE INDEX [by c] ON ix (c);\n"
       "CREATE INDEX byb ON ix (b, a);\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ddl);
    TempDir dir;
    const std::string first = dir / "first.mdb";
    const std::string again = dir / "again.mdb";
    JetOk({"create", first});
    JetOk({"exec", first, c.ddl});
    const std::string printed = UserTables(first);
    EXPECT_EQ(printed, c.printed);
    JetOk({"create", again});
    // The printed text is run unchanged, including the semicolon and line break at its end.
    // Printing the second file must then give exactly the same text, so nothing the printer shows
    // is lost on the way.
    JetOk({"exec", again, printed});
    EXPECT_EQ(UserTables(again), printed);
  }
}

TEST(VeskdbJetTest, AnIndexIsCheckedAndHoldsItsRule) {
  TempDir dir;
  const std::string file = dir / "i.mdb";
  JetOk({"create", file});
  JetOk({"exec", file,
         "CREATE TABLE t (a LONG, b LONG); CREATE UNIQUE INDEX ub ON t (b); "
         "INSERT INTO t VALUES (1, 1)"});
  // In order: no such table, no such column, an index name already taken in another case (UB
  // against ub), a system table, a missing ON, and a second row with b = 1 under the unique index.
  const struct {
    std::string sql;
    std::string number;
  } refused[] = {
      {"CREATE INDEX x ON missing (a)", "(3078)"}, {"CREATE INDEX x ON t (nope)", "(3265)"},
      {"CREATE INDEX UB ON t (a)", "(3375)"},      {"CREATE INDEX x ON MSysObjects (Id)", "(3027)"},
      {"CREATE INDEX x t (a)", "(3291)"},          {"INSERT INTO t VALUES (2, 1)", "(3022)"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.sql);
    const RunResult r = Jet({"exec", file, c.sql});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find(c.number), std::string::npos) << r.err;
  }
  // The same index name on another table is another index.
  JetOk({"exec", file, "CREATE TABLE u (b LONG); CREATE INDEX ub ON u (b)"});
  // Still the one row from the setup, so the refused INSERT added nothing.
  EXPECT_EQ(JetOk({"query", file, "SELECT COUNT(*) AS n FROM t"}), "n\n1\n");
}

TEST(VeskdbJetTest, PasswordsComeFromTheNamedVariableOnly) {
  TempDir dir;
  const std::string file = dir / "p.mdb";
  const std::map<std::string, std::string> right{{"VESK_TEST_PW", "0123456789"}};
  const std::map<std::string, std::string> wrong{{"VESK_TEST_PW", "9876543210"}};
  JetOk({"create", file, "--password-env", "VESK_TEST_PW"}, right);
  JetOk({"exec", file, "--password-env", "VESK_TEST_PW", "CREATE TABLE t (a LONG)"}, right);

  struct Case {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    const char* said;
  };
  // A wrong password and a missing one share the number 3031 and differ only in their advice. A
  // variable that is present but empty counts as not set, and is reported before any number.
  const Case cases[] = {
      {{"tables", file, "--password-env", "VESK_TEST_PW"}, wrong, "(3031)"},
      {{"tables", file}, {}, "(3031)"},
      {{"tables", file, "--password-env", "VESK_UNSET_PW"}, {{"VESK_UNSET_PW", ""}}, "not set"},
  };
  for (const Case& c : cases) {
    const RunResult r = Jet(c.args, c.env);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    // A wrong password given the one way there is says so; none given says that way.
    if (std::string(c.said) == "(3031)") {
      // Only the case that passes --password-env has more than the command and the file, so the
      // argument count tells which of the two messages must appear and which must not.
      const bool given = c.args.size() > 2;
      EXPECT_EQ(r.err.find("--password-env names is wrong") != std::string::npos, given) << r.err;
      EXPECT_EQ(r.err.find("name it with --password-env") != std::string::npos, !given) << r.err;
    }
    // Neither password may be repeated in an error message, whether it was right or wrong.
    EXPECT_EQ(r.err.find("0123456789"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("9876543210"), std::string::npos) << r.err;
  }
  EXPECT_NE(JetOk({"schema", file, "--password-env", "VESK_TEST_PW"}, right).find("t (a LONG)"),
            std::string::npos);
  // The password must not appear as plain text among the bytes of the database file.
  EXPECT_EQ(ReadFile(file).find("0123456789"), std::string::npos);
}

TEST(VeskdbJetTest, SeveralStatementsTakeEffectAllOrNone) {
  TempDir dir;
  const std::string file = dir / "x.mdb";
  JetOk({"create", file});
  JetOk({"exec", file, "CREATE TABLE t (a LONG PRIMARY KEY); INSERT INTO t VALUES (1)"});
  // The second statement repeats key 1 and fails. The insert of 2 before it must be undone and the
  // insert of 3 must not take effect, which leaves the table with its single row.
  const RunResult r = Jet({"exec", file,
                           "INSERT INTO t VALUES (2); INSERT INTO t VALUES (1); INSERT INTO t "
                           "VALUES (3)"});
  EXPECT_EQ(r.exit_code, 1);
  // Statements are counted from 1 in the message.
  EXPECT_NE(r.err.find("Statement 2 of 3"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("(3022)"), std::string::npos) << r.err;
  EXPECT_EQ(JetOk({"query", file, "SELECT a FROM t"}), "a\n1\n");
}

TEST(VeskdbJetTest, FailuresAreOneLineWithTheirNumber) {
  TempDir dir;
  test_support::WriteFile(dir / "notes.txt", "just some text\n");
  struct Case {
    std::vector<std::string> args;
    const char* said;
  };
  // A missing file, a file that is not a database, and creating over an existing file each have
  // their own number.
  const Case cases[] = {
      {{"query", dir / "none.mdb", "SELECT 1"}, "(3024)"},
      {{"tables", dir / "notes.txt"}, "(3343)"},
      {{"create", dir / "notes.txt"}, "(3204)"},
      {{"exec", dir / "notes.txt", "DELETE FROM t"}, "(3343)"},
  };
  for (const Case& c : cases) {
    const RunResult r = Jet(c.args);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    // Exactly one line break means the whole message fits on one line.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
  // Neither the refused create nor the refused exec may have touched the existing file.
  EXPECT_EQ(ReadFile(dir / "notes.txt"), "just some text\n");
  const RunResult help = Jet({"--help"});
  EXPECT_EQ(help.exit_code, 0);
  for (const char* command : {"create", "exec", "query", "tables"}) {
    EXPECT_NE(help.out.find(command), std::string::npos) << help.out;
  }
}

}  // namespace
}  // namespace vesk::jet_test
