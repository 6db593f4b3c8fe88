// vesk-sqlserver through tedious, a TDS client in JavaScript that shares no code with
// FreeTDS: the same kind of script as the tsql tests, the same rows and errors.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/tds/server_process.h"

namespace vesk::test_support {
namespace {

using ::testing::HasSubstr;

// Sends SQL to a live server through a Node program and checks the text that program prints. The
// world is built first and the server from it, both before SetUp creates the Vesk database. Run
// and RunOn put a script in a file and hand the Node program the port, the database and that path,
// while the login travels in environment variables. Rows and server errors are both looked for in
// standard output, and some tests also read the server's log.
class TediousTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here keeps the test body from running, so a missing module folder is
    // reported as such and not as a failed script.
    ASSERT_TRUE(std::filesystem::is_directory(TEDIOUS_MODULES))
        << TEDIOUS_MODULES << " is missing: scripts/install-deps fetches it (npm ci)";
    const RunResult r = world_.CreateVesk();
    ASSERT_EQ(r.exit_code, 0) << r.err;
  }

  RunResult Run(const std::string& script) { return RunOn(server_, script); }
  // Each call overwrites the same tedious.sql, so two runs in one world must not overlap. With
  // encrypt false, TDS_ENCRYPT stays as Env() gave it.
  RunResult RunOn(const ServerProcess& server, const std::string& script, bool encrypt = false) {
    const std::string path = world_.dir() / "tedious.sql";
    WriteFile(path, script);
    auto env = world_.Env();
    if (encrypt) env["TDS_ENCRYPT"] = "1";
    env["TDS_USER"] = kTestLogin;
    env["TDS_PASSWORD"] = kTestPassword;
    env["NODE_PATH"] = TEDIOUS_MODULES;
    return RunProgram(NODE_BINARY, {TEDIOUS_SCRIPT, std::to_string(server.port()), "Vesk", path},
                      env);
  }

  TdsWorld world_;
  // Members are built in declaration order and destroyed in reverse, so the world must stand above
  // the server built from it.
  ServerProcess server_{world_};
};

TEST_F(TediousTest, SeesTheSameRowsAndErrorsAsTheInProcessServer) {
  // nvarchar(n) stops at 4000 characters, so 9000 need the max type.
  const std::string long_text(9000, 'y');
  const RunResult r =
      Run("CREATE TABLE t (id int PRIMARY KEY, name nvarchar(20), v varchar(10), m money, "
          "d decimal(10,2), dt datetime, da date, g uniqueidentifier, b varbinary(max), "
          "nm nvarchar(max), f float, bt bit, bi bigint, ts timestamp, tx text)\n"
          "go\n"
          "INSERT INTO t (id, name, v, m, d, dt, da, g, b, nm, f, bt, bi, tx) VALUES (1, "
          "N'h\xC3\xA9\xE2\x82\xAC', 'caf\xC3\xA9', 12.3456, -3.25, '2009-07-14 16:30:05', "
          "'2010-01-03', '6F9619FF-8B86-D011-B42D-00C04FC964FF', 0xCAFE, N'" +
          long_text +
          "', 1.5, 1, 9000000000, 'txt')\n"
          "INSERT INTO t (id) VALUES (2)\n"
          "go\n"
          "UPDATE t SET v = 'new' WHERE id = 2\n"
          "go\n"
          "SELECT id, name, v, m, d, dt, da, g, b, f, bt, bi, tx FROM t ORDER BY id\n"
          "go\n"
          "SELECT nm FROM t WHERE id = 1\n"
          "go\n"
          "INSERT INTO t (id) VALUES (1)\n"
          "go\n"
          "SELECT * FROM nosuch\n"
          "go\n"
          "BEGIN TRANSACTION\nDELETE FROM t\nROLLBACK TRANSACTION\n"
          "go\n"
          "SELECT COUNT(*) FROM t\n"
          "go\n");
  // Two batches fail on purpose, yet the exit code must be 0: a server error is printed and the
  // next batch still runs.
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  // The datetime and the date both print as UTC timestamps, the date at midnight, and bit 1 prints
  // as true. Row 2 was inserted with its id alone and later given v, so its other columns are
  // NULL.
  EXPECT_THAT(r.out,
              HasSubstr("id\tname\tv\tm\td\tdt\tda\tg\tb\tf\tbt\tbi\ttx\n"
                        "1\th\xC3\xA9\xE2\x82\xAC\tcaf\xC3\xA9\t12.3456\t-3.25\t"
                        "2009-07-14T16:30:05.000Z\t2010-01-03T00:00:00.000Z\t"
                        "6F9619FF-8B86-D011-B42D-00C04FC964FF\t0xCAFE\t1.5\ttrue\t9000000000\ttxt\n"
                        "2\tNULL\tnew\tNULL\tNULL\tNULL\tNULL\tNULL\tNULL\tNULL\tNULL\tNULL\tNULL\n"
                        "(2 rows)\n"));
  EXPECT_THAT(r.out, HasSubstr("nm\n" + long_text + "\n(1 rows)\n"));
  EXPECT_THAT(r.out, HasSubstr("Msg 2627, severity 14: Violation of PRIMARY KEY constraint"));
  EXPECT_THAT(r.out, HasSubstr("Msg 208, severity 16: Invalid object name 'nosuch'."));
  // Two rows went in, the second id 1 was refused and the DELETE was rolled back, so the count is
  // still 2.
  EXPECT_THAT(r.out, HasSubstr("\n2\n(1 rows)\n"));
  // The same rows in-process.
  EXPECT_EQ(world_.Veskdb("Vesk", "SELECT id, name, v, m, bi FROM t ORDER BY id").out,
            "id,name,v,m,bi\n1,h\xC3\xA9\xE2\x82\xAC,caf\xC3\xA9,12.3456,9000000000\n2,,new,,\n");
}

// With its defaults and the parameter type each value naturally takes: every type of a
// table by parameters, read back exactly, and two transactions committing in turn.
TEST_F(TediousTest, WorksWithItsDefaults) {
  auto env = world_.Env();
  env["TDS_USER"] = kTestLogin;
  env["TDS_PASSWORD"] = kTestPassword;
  env["NODE_PATH"] = TEDIOUS_MODULES;
  const RunResult r =
      RunProgram(NODE_BINARY, {TEDIOUS_MATRIX_SCRIPT, std::to_string(server_.port()), "Vesk"}, env);
  // The server's log joins the failure message because a refused login or a dropped connection may
  // be explained only there.
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err << server_.Log();
  EXPECT_THAT(r.out, HasSubstr("\ndone\n"));
}

TEST_F(TediousTest, UnsupportedSessionOptionsFailInsteadOfBeingIgnored) {
  const RunResult r = Run("SET ANSI_NULLS OFF\ngo\nSET NOCOUNT OFF\ngo\n");
  EXPECT_THAT(r.out, HasSubstr("SET ANSI_NULLS OFF is not supported by this server."));
  EXPECT_THAT(r.out, HasSubstr("(0 rows)"));
}

TEST_F(TediousTest, EncryptsTheWholeConnectionOrIsToldTheServerRequiresIt) {
  const TestCertificate certificate = MakeTestCertificate(world_.dir().path().string());
  ServerProcess server(world_, {"--cert", certificate.certificate, "--key", certificate.key,
                                "--require-encryption"});
  // 20000 characters are 40000 bytes in UTF-16, more than the 16384 a TLS record may carry, so the
  // value spans several records.
  const std::string long_text(20000, 'e');
  const std::string script = "CREATE TABLE s (v nvarchar(max))\ngo\nINSERT INTO s VALUES (N'" +
                             long_text + "')\ngo\nSELECT v FROM s\ngo\nDROP TABLE s\ngo\n";
  const RunResult encrypted = RunOn(server, script, true);
  EXPECT_EQ(encrypted.exit_code, 0) << encrypted.err;
  EXPECT_NE(encrypted.out.find("v\n" + long_text + "\n(1 rows)\n"), std::string::npos);
  EXPECT_THAT(server.Log(), HasSubstr("logged in to 'Vesk', encrypted"));

  // The same script without encryption is turned away at connect, before a batch can run.
  const RunResult plain = RunOn(server, script, false);
  EXPECT_THAT(plain.out, HasSubstr("connect failed: Server requires encryption"));
  EXPECT_THAT(server.Log(), HasSubstr("the client cannot encrypt and this server requires it"));
}

}  // namespace
}  // namespace vesk::test_support
