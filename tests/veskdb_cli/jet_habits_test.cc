// veskdb jet as sqlite3 and MDB Tools users drive it: SQL from standard input, a whole
// table exported as CSV, and the other command named when a statement is of the other kind.

#include <gtest/gtest.h>

#include <string>

#include "tests/veskdb_cli/veskdb_fixture.h"

namespace vesk::test_support {
namespace {

// Drives the `veskdb jet` subcommands on a small database and checks exit code, output and error
// text. SetUp makes the file and its one table afresh for each test, so a test sees only the rows
// it inserts itself. The table name holds a space, so SQL needs it in brackets while `export`
// takes it bare.
class JetHabitsTest : public VeskdbFixture {
 protected:
  void SetUp() override {
    Must({"jet", "create", File()});
    Must({"jet", "exec", File(), "CREATE TABLE [order lines] (code TEXT(5), n LONG DEFAULT 7)"});
  }
  std::string File() const { return dir_ / "shop.mdb"; }
};

TEST_F(JetHabitsTest, AScriptFromStandardInputRunsAllOrNothing) {
  // The last statement has no closing semicolon and must still run.
  RunResult r = Veskdb({"jet", "exec", File(), "-"},
                       "INSERT INTO [order lines] (code) VALUES ('a');\n"
                       "INSERT INTO [order lines] VALUES ('b,c', 3)\n");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // The first insert is valid and the second names a missing table, so the export below, which has
  // no row 'd', shows that the failure undid the whole script.
  r = Veskdb({"jet", "exec", File(), "-"},
             "INSERT INTO [order lines] VALUES ('d', 4);\nINSERT INTO nowhere VALUES (1)\n");
  EXPECT_EQ(r.exit_code, 1);
  r = Veskdb({"jet", "export", File(), "order lines"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // The first row left n out and gets the default 7; "b,c" is quoted because it holds the
  // separator.
  EXPECT_EQ(r.out, "code,n\na,7\n\"b,c\",3\n");
  EXPECT_EQ(Veskdb({"jet", "query", File(), "-"}, "SELECT COUNT(*) AS k FROM [order lines]").out,
            "k\n2\n");
}

TEST_F(JetHabitsTest, TheShellRunsEachStatementEndedBySemicolonAndGoesOnAfterAFailure) {
  const RunResult r =
      Veskdb({"jet", "shell", File()},
             "INSERT INTO [order lines]\n VALUES ('x', 1);\n"
             "INSERT INTO nowhere VALUES (1);\n"
             "SELECT code, n FROM [order lines];\nEXIT\nDELETE FROM [order lines];\n");
  // The failed insert still decides the exit code, though the SELECT after it succeeded.
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "code,n\nx,1\n");
  EXPECT_NE(r.err.find("nowhere"), std::string::npos) << r.err;
}

TEST_F(JetHabitsTest, AStatementOfTheOtherKindNamesTheOtherCommand) {
  const struct {
    std::string command;
    // The leading spaces and lower-case keyword in the second case make sure the kind of statement
    // is recognised whatever its spacing or case.
    std::string sql;
    std::string says;
  } cases[] = {
      {"exec", "SELECT * FROM [order lines]", "use `veskdb jet query`"},
      {"query", "  delete FROM [order lines]", "use `veskdb jet exec`"},
  };
  for (const auto& c : cases) {
    const RunResult r = Veskdb({"jet", c.command, File(), c.sql});
    EXPECT_EQ(r.exit_code, 1) << c.command;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
  const RunResult r = Veskdb({"jet", "export", File(), "missing"});
  EXPECT_EQ(r.exit_code, 1);
}

// The names, the DDL and the output settings as sqlite3 and MDB Tools users ask for them.
TEST_F(JetHabitsTest, TheShellTakesSqlite3DotCommandsAndQueryLeavesTheHeaderOut) {
  // The comma in the value tells the modes apart: list prints a,b|2 bare, CSV quotes "a,b".
  Must({"jet", "exec", File(), "INSERT INTO [order lines] VALUES ('a,b', 2)"});
  RunResult r = Veskdb({"jet", "shell", File()},
                       ".tables\n.schema\n.mode list\n.headers off\n"
                       "SELECT code, n FROM [order lines];\n"
                       ".mode csv\n.headers on\nSELECT code FROM [order lines];\n");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out,
            "order lines\n"
            "CREATE TABLE [order lines] (code TEXT(5), n LONG DEFAULT 7);\n"
            "a,b|2\n"
            "code\n\"a,b\"\n");
  // A new shell starts again with CSV and headers on, so the output below shows that neither
  // refused command altered those settings.
  r = Veskdb({"jet", "shell", File()}, ".mode table\n.drop\nSELECT n FROM [order lines];\n");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "n\n2\n") << "a refused dot command changes nothing";
  EXPECT_NE(r.err.find("Unknown command \".mode table\""), std::string::npos) << r.err;
  // A frame as wide as each column's widest value, in characters.
  Must({"jet", "exec", File(), "INSERT INTO [order lines] VALUES ('\u00e9t\u00e9', NULL)"});
  // "été" is three characters but five bytes in UTF-8. Counted in characters, the column stays as
  // wide as its header, code: 4, plus a space on each side, gives six dashes; counted in bytes it
  // would be seven.
  r = Veskdb({"jet", "shell", File()},
             ".mode box\nSELECT code, n FROM [order lines] ORDER BY code;\n.headers off\n"
             "SELECT n FROM [order lines] WHERE n = 2;\n");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // The NULL shows as an empty cell. With headers off, the second box loses both its header row
  // and the rule beneath it.
  EXPECT_EQ(r.out,
            "\u250c\u2500\u2500\u2500\u2500\u2500\u2500\u252c\u2500\u2500\u2500\u2510\n"
            "\u2502 code \u2502 n \u2502\n"
            "\u251c\u2500\u2500\u2500\u2500\u2500\u2500\u253c\u2500\u2500\u2500\u2524\n"
            "\u2502 a,b  \u2502 2 \u2502\n"
            "\u2502 \u00e9t\u00e9  \u2502   \u2502\n"
            "\u2514\u2500\u2500\u2500\u2500\u2500\u2500\u2534\u2500\u2500\u2500\u2518\n"
            "\u250c\u2500\u2500\u2500\u2510\n\u2502 2 \u2502\n\u2514\u2500\u2500\u2500\u2518\n");
  EXPECT_EQ(
      Veskdb({"jet", "query", File(), "--no-header", "SELECT n FROM [order lines] WHERE n = 2"})
          .out,
      "2\n");
}

}  // namespace
}  // namespace vesk::test_support
