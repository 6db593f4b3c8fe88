// Every route end to end through ODBC: the built vesk-restore reaching vesk-sqlserver on
// 127.0.0.1 through the real FreeTDS driver, on the world of scripts/make-world, against
// the in-process run on the same world. Microsoft's driver is registered without its
// library, so each run's first open fails with 3706 and FreeTDS carries the run.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/ado_model/backends.h"
#include "tests/proof_support/snapshot.h"
#include "tests/proof_support/world.h"
#include "tests/proof_support/world_suite.h"
#include "tests/tds/server_process.h"

namespace vesk::proof {
namespace {

namespace fs = std::filesystem;
using test_support::RunResult;

constexpr const char* kLogin = "vesk_restore";
constexpr const char* kPassword = "Pa55;word'=x";

class OdbcRoutesTest : public SharedWorld<OdbcRoutesTest> {
 protected:
  static void SetUpTestSuite() {
    SharedWorld::SetUpTestSuite();
    ado_model::RegisterTestDrivers(world_->Root() + "/..");
  }

  void SetUp() override { world_->Reset(); }
  void TearDown() override {
    server_.reset();
    world_->Reset();
  }

  // The world's instance served on loopback, with the run's SQL login, a dbcreator: the
  // run attaches the data folder's files.
  // `language`, when given, is the login's default language, which sets how the server
  // reads the dates the run sends.
  void StartServer(const std::vector<std::string>& args = {}, const std::string& language = "") {
    std::vector<std::string> create = {"sql", "login-create", kLogin,     "--password-env",
                                       "PW",  "--role",       "dbcreator"};
    if (!language.empty()) {
      create.push_back("--language");
      create.push_back(language);
    }
    const RunResult login = test_support::RunProgram(test_support::VeskdbBinary(), create,
                                                     world_->Env({{"PW", kPassword}}));
    ASSERT_EQ(login.exit_code, 0) << login.err;
    server_ = std::make_unique<test_support::ServerProcess>(world_->Env(), world_->Root(), args);
  }

  RunResult RunThroughOdbc(const std::map<std::string, std::string>& extra = {}) {
    std::map<std::string, std::string> env =
        test_support::OdbcRunSettings(*server_, kLogin, kPassword);
    for (const auto& [key, value] : extra) env[key] = value;
    return world_->Restore(env);
  }

  void ExpectSameAsInProcess(const std::string& login_language = "") {
    const Snapshot before = LiveSnapshot(*world_);
    const RunResult in_process = world_->Restore();
    ASSERT_EQ(in_process.exit_code, 0) << in_process.err;
    const Snapshot expected = LiveSnapshot(*world_);
    ASSERT_NE(expected.items, before.items);

    world_->Reset();
    StartServer({}, login_language);
    // FreeTDS asks for its own language at login (us_english) unless told another, which
    // the server honours over the login's; Microsoft's driver asks for none, and the
    // login's language holds. Told the same language, FreeTDS connects as that login would.
    std::map<std::string, std::string> extra;
    if (!login_language.empty()) extra["VESK_SQL_LANGUAGE"] = login_language;
    const std::string run_log = world_->Root() + "/../odbc-run.log";
    fs::remove(run_log);
    extra["VESK_RUN_LOG"] = run_log;
    const RunResult odbc = RunThroughOdbc(extra);
    // The fallback from Microsoft's driver, which cannot load, names the ODBC settings.
    EXPECT_NE(test_support::ReadFile(run_log).find(
                  "provider MSOLEDBSQL is not installed (no ODBC driver for it: "
                  "VESK_ODBC_DRIVER_MSOLEDBSQL, odbcinst -q -d); using sqloledb"),
              std::string::npos)
        << test_support::ReadFile(run_log);
    ASSERT_EQ(odbc.exit_code, 0) << odbc.err << server_->Log();
    EXPECT_EQ(odbc.err, "");
    // Both databases were reached through the server.
    EXPECT_NE(server_->Log().find("logged in to 'Vesk'"), std::string::npos) << server_->Log();
    EXPECT_NE(server_->Log().find("logged in to 'master'"), std::string::npos);
    if (!login_language.empty()) {
      EXPECT_NE(server_->Log().find("language " + login_language), std::string::npos)
          << server_->Log();
    }
    const Snapshot got = LiveSnapshot(*world_);
    EXPECT_EQ(got.rows, expected.rows);
    for (const auto& [item, digest] : expected.items) {
      EXPECT_EQ(got.items.count(item) ? got.items.at(item) : "(missing)", digest) << item;
    }
    EXPECT_EQ(got.items.size(), expected.items.size());
  }

  // Only `keep` of the staged files stay staged.
  static void StageOnly(const std::string& keep) {
    for (const std::string& name : kStagedFiles) {
      if (name != keep) fs::remove(world_->Staged(name));
    }
  }

  std::unique_ptr<test_support::ServerProcess> server_;
};

int Lines(const std::string& text) {
  return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

// The row copy of the four tables, the Jet routes, the workgroup file, the restore and
// the side copy: every table and file of the data folder ends as the in-process run
// leaves it.
TEST_F(OdbcRoutesTest, EveryRouteLeavesWhatTheInProcessRunLeaves) {
  ExpectSameAsInProcess();
  // Jet's widest decimals, 28 digits, arrive whole in the decimal(28,4) column.
  EXPECT_EQ(world_->SqlQuery("SELECT UserId, Quota FROM user_profile WHERE UserId < 3 ORDER BY "
                             "UserId"),
            "UserId,Quota\n1,123456789012345678900001.5678\n2,-123456789012345678900002.5678\n");
}

// A login whose language reads dates day first (British: dmy) stores every date as the
// in-process run does, and so does one that reads them month first.
TEST_F(OdbcRoutesTest, EveryLoginLanguageStoresTheSameDates) {
  for (const char* language : {"British", "us_english"}) {
    SCOPED_TRACE(language);
    ExpectSameAsInProcess(language);
    server_.reset();
    world_->Reset();
  }
}

// Tables and columns named with quotes, brackets, semicolons, "--" and non-ASCII letters,
// in a data folder whose name holds quotes, blanks and ';'.
TEST_F(OdbcRoutesTest, HostileNamesLeaveWhatTheInProcessRunLeaves) {
  World* plain = world_;
  WorldOptions options;
  options.data_folder = "it's a \"data\" folder; --";
  options.hostile_names = true;
  World hostile(options);
  world_ = &hostile;
  ExpectSameAsInProcess();
  server_.reset();
  world_ = plain;
}

// A backup the server refuses: the same message as in-process, and nothing changed.
TEST_F(OdbcRoutesTest, ARefusedRestoreReportsTheServersMessage) {
  StageOnly("Vesk.bak");
  fs::resize_file(world_->Staged("Vesk.bak"), fs::file_size(world_->Staged("Vesk.bak")) / 2);
  const Snapshot before = LiveSnapshot(*world_);
  const RunResult in_process = world_->Restore();
  ASSERT_EQ(in_process.exit_code, 1);
  EXPECT_EQ(LiveSnapshot(*world_).items, before.items);

  StartServer();
  const RunResult odbc = RunThroughOdbc();
  EXPECT_EQ(odbc.exit_code, 1);
  EXPECT_EQ(odbc.err, in_process.err);
  EXPECT_NE(odbc.err.find("RESTORE DATABASE is terminating abnormally."), std::string::npos);
  EXPECT_EQ(LiveSnapshot(*world_).items, before.items);
}

TEST_F(OdbcRoutesTest, RefusedConnectionsChangeNothing) {
  struct Case {
    const char* what;
    std::map<std::string, std::string> env;
    const char* message;
  };
  const Case cases[] = {
      {"a wrong password", {{"VESK_SQL_PASSWORD", "wrong;pass"}}, "Login failed for user"},
      {"no driver for either provider",
       {{"VESK_ODBC_DRIVER_SQLOLEDB", "No Such Driver"}},
       "Provider cannot be found. It may not be properly installed."},
  };
  StartServer();
  const Snapshot before = LiveSnapshot(*world_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const RunResult run = RunThroughOdbc(c.env);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(Lines(run.err), 1) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("wrong;pass"), std::string::npos);
    EXPECT_EQ(run.err.find(kPassword), std::string::npos);
    EXPECT_EQ(LiveSnapshot(*world_).items, before.items);
  }
}

// A server that requires encryption: the run that asks for it (VESK_SQL_ENCRYPT=yes)
// completes with every login encrypted; the run that refuses it changes nothing.
TEST_F(OdbcRoutesTest, AServerThatRequiresEncryptionServesOnlyAnEncryptedRun) {
  const test_support::TestCertificate certificate =
      test_support::MakeTestCertificate(world_->Root() + "/..");
  StartServer(
      {"--cert", certificate.certificate, "--key", certificate.key, "--require-encryption"});
  const Snapshot before = LiveSnapshot(*world_);
  const RunResult refused = RunThroughOdbc({{"VESK_SQL_ENCRYPT", "no"}});
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_EQ(Lines(refused.err), 1) << refused.err;
  EXPECT_EQ(LiveSnapshot(*world_).items, before.items);
  EXPECT_NE(server_->Log().find("the client cannot encrypt"), std::string::npos);

  const RunResult encrypted = RunThroughOdbc({{"VESK_SQL_ENCRYPT", "yes"}});
  ASSERT_EQ(encrypted.exit_code, 0) << encrypted.err << server_->Log();
  EXPECT_NE(server_->Log().find("logged in to 'Vesk', encrypted"), std::string::npos);
  EXPECT_NE(server_->Log().find("logged in to 'master', encrypted"), std::string::npos);
  EXPECT_EQ(server_->Log().find("not encrypted"), std::string::npos);
  EXPECT_NE(LiveSnapshot(*world_).items, before.items);
}

}  // namespace
}  // namespace vesk::proof
