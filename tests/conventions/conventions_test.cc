// What users of command-line programs count on: --version, exit status 2 for a usage
// error, messages that say what to do next, and an installed tree with the man pages.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace vesk::test_support {
namespace {

namespace fs = std::filesystem;

// Runs the built programs as child processes and judges them by exit status, standard output and
// standard error alone. Tests that need files make their own temporary folder and point the
// programs at it through arguments or environment variables. They share no state, so their order
// does not matter. Messages are mostly matched by a part of their text, so the wording around that
// part may change freely.
bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(ConventionsTest, AnInstalledTreeHoldsTheProgramsTheirManPagesAndTheirVersions) {
  TempDir dir;
  // Installing copies from the build folder and builds nothing, so the programs must have been
  // built before this test runs.
  const RunResult install =
      RunProgram(VESK_CMAKE_COMMAND, {"--install", VESK_BINARY_DIR, "--prefix", dir / "usr"});
  ASSERT_EQ(install.exit_code, 0) << install.out << install.err;
  for (const std::string page :
       {"man1/vesk-restore.1.gz", "man1/veskdb.1.gz", "man8/vesk-sqlserver.8.gz"}) {
    const fs::path path = dir / ("usr/share/man/" + page);
    // The existence check must come first: file_size throws for a missing file, which would end
    // the test before the remaining pages are checked.
    EXPECT_TRUE(fs::exists(path) && fs::file_size(path) > 0) << page;
  }
  EXPECT_TRUE(fs::exists(dir / "usr/share/doc/vesk-restore/README.md"));
  for (const std::string program : {"vesk-restore", "veskdb", "vesk-sqlserver"}) {
    const RunResult r = RunProgram(dir / ("usr/bin/" + program), {"--version"});
    EXPECT_EQ(r.exit_code, 0) << program;
    // The whole output is compared, so an extra line or a missing newline fails too.
    EXPECT_EQ(r.out, program + " " + VESK_VERSION + "\n");
  }
}

// Only a lone --version is one; with anything else it is part of a data folder's name.
TEST(ConventionsTest, VeskRestoreTakesVersionOnlyAsItsWholeArgumentText) {
  TempDir dir;
  const RunResult r =
      RunProgram(VeskRestoreBinary(), {"--version", dir / "data"},
                 {{"VESK_STAGING_ROOT", dir / "root/"}, {"VESK_RUN_LOG", dir / "log"}});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "");
  // The two arguments arrive in the log as one folder name, joined by a blank and ended by a
  // slash.
  EXPECT_TRUE(Contains(ReadFile(dir / "log"), "data folder --version " + (dir / "data/")));
}

TEST(ConventionsTest, VeskdbExitsWithTwoForAUsageErrorAndOneForAFailure) {
  TempDir dir;
  // Each row checks one part of the text, so a command with two things to prove, such as a bare
  // "jet", has two rows.
  const struct {
    std::vector<std::string> args;
    int status;
    std::string says;  // a part of standard output or error
  } cases[] = {
      {{"--help"}, 0, "2 for a usage error"},
      {{"nonsense"}, 2, "unknown command 'nonsense'; the commands are: jet, sql"},
      {{"jet", "qurey"}, 2, "unknown command 'jet qurey'; the commands are: create, exec, query"},
      {{"sql", "--no-such-option"}, 2, "--no-such-option"},
      {{"sql", "-Q"}, 2, "--query"},
      {{"jet", "query"}, 2, "FILE"},
      {{"jet", "query", dir / "missing.mdb", "SELECT 1"}, 1, "missing.mdb"},
      // A command without its subcommand lists them; each usage line names the program.
      {{"jet"}, 2, "Usage: veskdb jet [OPTIONS] SUBCOMMAND"},
      {{"jet"}, 2, "schema"},
      {{"jet", "tables", "--help"}, 0, "Usage: veskdb jet tables [OPTIONS] FILE"},
      {{"sql", "login-create", "--help"}, 0, "Usage: veskdb sql login-create"},
  };
  for (const auto& c : cases) {
    const RunResult r = RunProgram(VeskdbBinary(), c.args, {{"VESK_INSTANCES", dir / "inst"}});
    // The failure message reads args[0], so every row needs at least one argument.
    EXPECT_EQ(r.exit_code, c.status) << c.args[0] << " " << r.err;
    // Both streams are searched together; a row does not say which one carries its text.
    EXPECT_TRUE(Contains(r.out + r.err, c.says)) << r.out << r.err;
  }
}

TEST(ConventionsTest, ABareVeskdbListsItsCommands) {
  const RunResult r = RunProgram(VeskdbBinary(), {}, {});
  EXPECT_EQ(r.exit_code, 2);
  for (const char* part : {"Usage: veskdb [OPTIONS] SUBCOMMAND", "jet", "sql", "plan"}) {
    // Only standard error counts here, so a listing on standard output would fail.
    EXPECT_TRUE(Contains(r.err, part)) << part << "\n" << r.err;
  }
}

TEST(ConventionsTest, MessagesSayWhatToDoNext) {
  TempDir dir;
  // The folder exists but stays empty, so instance NOPE cannot be found in it.
  fs::create_directories(dir / "inst");
  const std::map<std::string, std::string> env = {{"VESK_INSTANCES", dir / "inst"},
                                                  {"DB_PW", "right"}};
  RunResult r = RunProgram(VeskdbBinary(), {"sql", "-S", ".\\NOPE", "-Q", "SELECT 1"}, env);
  EXPECT_EQ(r.exit_code, 1);
  for (const std::string& part : {dir / "inst/NOPE", std::string("VESK_INSTANCES"),
                                  std::string("veskdb sql instance-create NOPE")}) {
    EXPECT_TRUE(Contains(r.err, part)) << part << "\n" << r.err;
  }

  const std::string file = dir / "locked.mdb";
  ASSERT_EQ(
      RunProgram(VeskdbBinary(), {"jet", "create", file, "--password-env", "DB_PW"}, env).exit_code,
      0);
  // DB_PW is still set in this environment, but without --password-env naming it the file must
  // stay locked.
  r = RunProgram(VeskdbBinary(), {"jet", "tables", file}, env);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_TRUE(Contains(r.err, "(3031)")) << r.err;
  EXPECT_TRUE(Contains(r.err, "--password-env")) << r.err;
}

}  // namespace
}  // namespace vesk::test_support
