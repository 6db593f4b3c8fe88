// veskdb sql against vesk-sqlserver over TDS, as sqlcmd reaches a server: the same output
// as in-process for every output option, the server's own messages and numbers, logins
// with the password from the environment, and host\NAME found through the browser.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/tds/odbc_client.h"
#include "tests/tds/server_process.h"

namespace vesk::test_support {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Every column type the output formats differently, with Null and edge values.
constexpr const char* kTable =
    "CREATE TABLE kinds (id int PRIMARY KEY, name nvarchar(20), note varchar(max), "
    "price money, exact decimal(24,6), ratio float, small real, born datetime, day date, "
    "flag bit, big bigint, raw varbinary(8), at time(3), stamp datetime2, zoned "
    "datetimeoffset(0));\n"
    "INSERT INTO kinds VALUES (1, N'a,b \"q\"', 'x', 3.5, 123456789012345678.123456, 0.1, 1.5, "
    "'1974-09-21 10:20:30.997', '2000-02-29', 1, 9007199254740993, 0x00FF10, '23:59:59.999', "
    "'0001-01-01 00:00:00.0000001', '2024-02-29 01:02:03 -09:30');\n"
    "INSERT INTO kinds VALUES (2, N'\xCE\xB1\xCE\xB2 \xE4\xB8\xAD', '', -0.0001, -0.5, -1e300, "
    "0, '9999-12-31 23:59:59', '1753-01-01', 0, -1, 0x, '00:00', '9999-12-31 23:59:59.9999999', "
    "'9999-12-31 23:59:59 +00:00');\n"
    "INSERT INTO kinds (id) VALUES (3)";

// Each test builds its own world_ with the kinds table and its three rows, then usually starts a
// ServerProcess on that world. Commands run without a server address work in this process; the
// same arguments behind OverTds() go through the server. Both work on the same database, so a
// statement that changed rows in one run would show in the next, and the row count of 3 can be
// checked at the end of a test.
class SqlOverTdsTest : public testing::Test {
 protected:
  // The setup sits in a constructor, where ASSERT_EQ cannot be used because it returns from the
  // function. A failed CREATE is therefore recorded with its error text, but the test body still
  // runs.
  SqlOverTdsTest() {
    UsePrivateOdbcConfig(world_.dir().path().string());
    const RunResult made = world_.CreateVesk(kTable);
    EXPECT_EQ(made.exit_code, 0) << made.err;
  }

  // veskdb sql with `args`, `input` on standard input, the test login's password in
  // SQLCMDPASSWORD unless `env` says otherwise.
  RunResult Veskdb(const std::vector<std::string>& args, const std::string& input = "",
                   std::map<std::string, std::string> env = {}) const {
    // The counter gives each call an input file of its own, stdin-1, stdin-2 and so on, so a later
    // call does not overwrite what an earlier one was given. It is shared by the tests of one
    // process and is not reset between them.
    static int serial = 0;
    const std::string stdin_path = world_.dir() / ("stdin-" + std::to_string(++serial));
    WriteFile(stdin_path, input);
    std::map<std::string, std::string> all = world_.Env();
    all["SQLCMDPASSWORD"] = kTestPassword;
    // Copied last, so a case's values win over the world's and over the test password. An entry
    // can replace a variable but not remove it: a case that wants no password passes an empty one.
    for (const auto& [name, value] : env) all[name] = value;
    std::vector<std::string> full = {"sql"};
    full.insert(full.end(), args.begin(), args.end());
    return RunProgram(VeskdbBinary(), full, all, stdin_path);
  }

  // These options go in front of a case's own arguments. The password is left out because Veskdb()
  // puts it in the environment.
  std::vector<std::string> OverTds(int port) const {
    return {"--tds", "-S", "127.0.0.1," + std::to_string(port), "-U", kTestLogin};
  }

  TdsWorld world_;
};

// The in-process run is the expected value here, so no output is written out by hand: a change to
// the formatting passes as long as both ways change alike. The literal texts are pinned in the
// in-process tests.
TEST_F(SqlOverTdsTest, PrintsWhatTheInProcessInstancePrints) {
  ServerProcess server(world_);
  const std::string script = world_.dir() / "script.sql";
  // The script has two batches: GO ends the first, and the end of the input ends the second.
  // $(which) stands in the second, so each case that runs the script must define it with -v.
  WriteFile(
      script,
      "SELECT * FROM kinds ORDER BY id;\nSELECT COUNT(*) FROM kinds WHERE name IS NOT NULL\nGO\n"
      "SELECT id FROM kinds WHERE id = $(which)\n");
  const struct {
    std::string what;
    std::vector<std::string> args;
    std::string input;
  } cases[] = {
      {"a script", {"-d", "Vesk", "-v", "which=2", "-i", script}, ""},
      {"no header, another separator",
       {"-d", "Vesk", "-h", "-1", "-s", ";", "-W", "-v", "which=1", "-i", script},
       ""},
      {"standard input", {"-d", "Vesk", "-v", "which=3", "-i", "-"}, ReadFile(script)},
      {"a query", {"-d", "Vesk", "-Q", "SELECT name, price FROM kinds WHERE id < 3"}, ""},
      {"interactive, going on after a failure",
       {"-d", "Vesk"},
       "SELECT id\nFROM kinds\nGO\nSELECT * FROM missing\nGO\nSELECT raw FROM kinds\nGO\nEXIT\n"},
      {"interactive, -b stops",
       {"-d", "Vesk", "-b"},
       "SELECT id FROM kinds\nGO\nSELECT * FROM missing\nGO\nSELECT name FROM kinds\nGO\n"},
      {"a failing script",
       {"-d", "Vesk", "-i", "-"},
       "SELECT day FROM kinds;\n\nSELECT * FROM missing;\nDELETE FROM kinds\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const RunResult local = Veskdb(c.args, c.input);
    std::vector<std::string> remote_args = OverTds(server.port());
    remote_args.insert(remote_args.end(), c.args.begin(), c.args.end());
    const RunResult remote = Veskdb(remote_args, c.input);
    EXPECT_EQ(remote.out, local.out) << remote.err;
    EXPECT_EQ(remote.exit_code, local.exit_code) << remote.err;
    // Two empty outputs would compare equal, so this makes sure that the case printed something to
    // compare. The failing cases pass it too, since a SELECT before the failure has already
    // printed its rows.
    EXPECT_FALSE(local.out.empty()) << local.err;
  }
  // Nothing after the failing statement ran.
  EXPECT_EQ(Veskdb({"-d", "Vesk", "-h", "-1", "-Q", "SELECT COUNT(*) FROM kinds"}).out, "3\n");
  EXPECT_EQ(server.Stop(), 0);
}

// Each failure carries the number it was raised with, so the message, with its severity,
// state and text, reads the same from the instance in this process as over TDS.
TEST_F(SqlOverTdsTest, EachKindOfFailureReadsTheSameInProcessAndOverTds) {
  ServerProcess server(world_);
  // Each statement must fail without changing the database, because it runs twice, first over TDS
  // and then in process. For example, 1e30 needs 31 digits before the point and decimal(24,6) has
  // room for 18, so no row 9 is stored and the second run meets the same overflow.
  const struct {
    std::string sql;
    std::string first_line;
  } cases[] = {
      {"SELECT nope FROM kinds", "Msg 207, Level 16, State 1, Line 1"},
      {"SELECT 1 / 0", "Msg 8134, Level 16, State 1, Line 1"},
      {"SELECT CAST('x' AS int)", "Msg 245, Level 16, State 1, Line 1"},
      {"INSERT INTO kinds (id, exact) VALUES (9, 1e30)", "Msg 8115, Level 16, State 2, Line 1"},
      {"SELECT NOSUCH()", "Msg 195, Level 15, State 10, Line 1"},
      {"EXEC sp_nosuch", "Msg 2812, Level 16, State 62, Line 1"},
      {"COMMIT", "Msg 3902, Level 16, State 1, Line 1"},
      {"DROP TABLE missing", "Msg 3701, Level 14, State 1, Line 1"},
      {"TRUNCATE TABLE missing", "Msg 4701, Level 16, State 1, Line 1"},
      {"CREATE TABLE kinds (id int)", "Msg 2714, Level 16, State 6, Line 1"},
      {"SET DATEFIRST 9", "Msg 2742, Level 16, State 1, Line 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    std::vector<std::string> args = OverTds(server.port());
    args.insert(args.end(), {"-d", "Vesk", "-Q", c.sql});
    const RunResult remote = Veskdb(args);
    const RunResult local = Veskdb({"-d", "Vesk", "-Q", c.sql});
    // The number, level, state and line are pinned on the in-process message. The comparison after
    // it covers the whole error text, so the remote message is held to the same first line and to
    // the same wording below it.
    EXPECT_EQ(local.err.substr(0, local.err.find('\n')), c.first_line) << local.err;
    EXPECT_EQ(remote.err, local.err);
  }
  EXPECT_EQ(server.Stop(), 0);
}

TEST_F(SqlOverTdsTest, AFailureGivesTheServersMessageNumberAndLine) {
  ServerProcess server(world_);
  const struct {
    std::string what;
    std::string sql;
    std::string err;
  } cases[] = {
      {"unknown table", "SELECT id FROM kinds;\nSELECT * FROM missing;\nDELETE FROM kinds",
       "Msg 208, Level 16, State 1, Line 2\nInvalid object name 'missing'. The statements after "
       "it in the batch did not run.\n"},
      {"duplicate key", "SELECT 1\nINSERT INTO kinds (id) VALUES (1)",
       "Msg 2627, Level 14, State 1, Line 2\nViolation of PRIMARY KEY constraint"},
      // The server parses it and names the line.
      {"a batch the parser refuses", "SELECT 1\n\nSELECT FROM WHERE",
       "Msg 102, Level 15, State 1, Line 3\nIncorrect syntax near 'FROM'."},
      {"a transaction left open", "BEGIN TRANSACTION; DELETE FROM kinds",
       "The batch ended with a transaction still open; it was rolled back."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = OverTds(server.port());
    args.insert(args.end(), {"-d", "Vesk", "-Q", c.sql});
    const RunResult r = Veskdb(args);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_THAT(r.err, HasSubstr(c.err));
    // As the instance in this process says it.
    const RunResult local = Veskdb({"-d", "Vesk", "-Q", c.sql});
    // Just the first lines are compared, so the text after them may differ between the two ways.
    // When there is no line break, find() gives npos and substr() takes the whole text.
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), local.err.substr(0, local.err.find('\n')));
  }
  // Three rows remain although two cases contain a DELETE, each run both ways: one stands after
  // the failing statement, the other in a transaction that is rolled back. The duplicate key added
  // no row either.
  EXPECT_EQ(Veskdb({"-d", "Vesk", "-h", "-1", "-Q", "SELECT COUNT(*) FROM kinds"}).out, "3\n");
  EXPECT_EQ(server.Stop(), 0);
}

// A wrong password and an unknown login must read alike except for the name, so the client cannot
// tell which of the two it was. The whole error output is compared, so a second message or an
// added reason fails the test.
TEST_F(SqlOverTdsTest, ALoginThatFailsSaysSoOnceAndNeverWhy) {
  ServerProcess server(world_);
  const std::string port = std::to_string(server.port());
  const struct {
    std::string what;
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    std::string err;
  } cases[] = {
      {"wrong password",
       {"-S", "127.0.0.1," + port, "-U", kTestLogin, "-Q", "SELECT 1"},
       {{"SQLCMDPASSWORD", "wrong"}},
       std::string("veskdb: Login failed for user '") + kTestLogin + "'. (18456)\n"},
      {"unknown login",
       {"-S", "127.0.0.1," + port, "-U", "nobody", "-Q", "SELECT 1"},
       {},
       "veskdb: Login failed for user 'nobody'. (18456)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const RunResult r = Veskdb(c.args, "", c.env);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
  // The reason stays in the server's log.
  EXPECT_THAT(server.Log(), HasSubstr("nobody"));
  EXPECT_EQ(server.Stop(), 0);
}

// Veskdb() sets the test password by default, so the first two runs override it with an empty
// value, which counts as no password. The second run then succeeds through -P alone.
TEST_F(SqlOverTdsTest, PasswordsComeFromTheEnvironmentAndTrustIsRefused) {
  ServerProcess server(world_);
  const std::string at = "127.0.0.1," + std::to_string(server.port());
  // No password anywhere, and no terminal to ask at.
  RunResult r =
      Veskdb({"-S", at, "-U", kTestLogin, "-Q", "SELECT 1"}, "", {{"SQLCMDPASSWORD", ""}});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_THAT(r.err, HasSubstr("SQLCMDPASSWORD"));

  // -P works, and warns that everyone can read it.
  r = Veskdb({"-S", at, "-U", kTestLogin, "-P", kTestPassword, "-h", "-1", "-d", "Vesk", "-Q",
              "SELECT COUNT(*) FROM kinds"},
             "", {{"SQLCMDPASSWORD", ""}});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "3\n");
  EXPECT_THAT(r.err, HasSubstr("warning: -P"));
  // The warning must not repeat the password, or it would also end up wherever the error output is
  // kept.
  EXPECT_THAT(r.err, Not(HasSubstr(kTestPassword)));

  // A trusted connection over TCP: the server refuses it, and the message says what works.
  r = Veskdb({"--tds", "-S", at, "-E", "-Q", "SELECT 1"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_THAT(r.err, HasSubstr("-U LOGIN"));
  EXPECT_EQ(server.Stop(), 0);
}

// No server is started: these options are refused while they are read, with exit code 2, where a
// failed login or statement gives 1.
TEST_F(SqlOverTdsTest, ContradictoryOrMalformedOptionsAreUsageErrors) {
  const struct {
    std::string what;
    std::vector<std::string> args;
  } cases[] = {
      {"a port that is no number", {"-S", "127.0.0.1,14x3", "-Q", "SELECT 1"}},
      {"port 0", {"-S", "127.0.0.1,0", "-Q", "SELECT 1"}},
      {"no host", {"-S", ",1433", "-Q", "SELECT 1"}},
      {"a password without a login", {"-S", "127.0.0.1,1433", "-P", "x", "-Q", "SELECT 1"}},
      {"trusted and a login", {"-S", "127.0.0.1,1433", "-E", "-U", "u", "-Q", "SELECT 1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const RunResult r = Veskdb(c.args);
    EXPECT_EQ(r.exit_code, 2) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

// The browser's UDP port from the server's log.
int BrowserPort(const ServerProcess& server) {
  const std::string log = server.Log();
  const auto at = log.find("UDP port ");
  // "UDP port " is 9 characters long, so the number starts at at + 9, and stoi stops at the first
  // character that is no digit. 0 means that the log has no such line. The server logs it before
  // it prints its "listening on" line.
  return at == std::string::npos ? 0 : std::stoi(log.substr(at + 9));
}

TEST_F(SqlOverTdsTest, AnInstanceNameIsFoundThroughTheBrowser) {
  // Port 0 lets the system choose a free UDP port, so this test does not depend on 1434 being
  // free. The chosen port is read from the log and handed to veskdb in VESK_SQL_BROWSER_PORT.
  ServerProcess server(world_, {"--browser", "--browser-port", "0"});
  const int browser = BrowserPort(server);
  ASSERT_NE(browser, 0) << server.Log();
  const std::map<std::string, std::string> env = {
      {"VESK_SQL_BROWSER_PORT", std::to_string(browser)}};
  // The name is given in lower case on purpose: the lookup must find QUIRNA regardless of case.
  RunResult r = Veskdb({"--tds", "-S", "127.0.0.1\\quirna", "-U", kTestLogin, "-d", "Vesk", "-h",
                        "-1", "-Q", "SELECT COUNT(*) FROM kinds"},
                       "", env);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "3\n");

  // For a name the browser does not know, the message must point to the form with a port, which
  // needs no browser.
  r = Veskdb({"--tds", "-S", "127.0.0.1\\OTHER", "-U", kTestLogin, "-Q", "SELECT 1"}, "", env);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_THAT(r.err, HasSubstr("-S 127.0.0.1,PORT"));
  EXPECT_EQ(server.Stop(), 0);
}

// FreeTDS asks the browser on UDP 1434 and nowhere else: the server answers there when
// that port of the loopback address is free.
TEST_F(SqlOverTdsTest, TsqlFindsTheInstanceThroughTheBrowser) {
  ServerProcess server(world_, {"--browser"});
  // Another port, or 0 when none was logged, means that tsql could not reach this browser, so the
  // test is skipped rather than failed.
  if (BrowserPort(server) != 1434) {
    GTEST_SKIP() << "UDP port 1434 of 127.0.0.1 is taken: " << server.Log();
  }
  const std::string script = world_.dir() / "tsql.sql";
  WriteFile(script, "SELECT COUNT(*) AS n FROM kinds\ngo\n");
  const RunResult r =
      RunProgram("/usr/bin/tsql",
                 {"-S", "127.0.0.1\\QUIRNA", "-U", kTestLogin, "-P", kTestPassword, "-D", "Vesk"},
                 world_.Env(), script);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // tsql prints more than the result, so the count is looked for as a line of its own.
  EXPECT_THAT(r.out, HasSubstr("\n3\n"));
  EXPECT_EQ(server.Stop(), 0);
}

}  // namespace
}  // namespace vesk::test_support
