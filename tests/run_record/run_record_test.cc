// The run record of the built vesk-restore on the complete world, read from the file that
// VESK_RUN_LOG names: a line for the start, each route started, done or skipped with its
// reason, each table with its way and row count, and the end; never a password; the same
// lines on standard error with VESK_VERBOSE=1 and nothing at all without it.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/platform/platform_test_util.h"
#include "tests/proof_support/world_suite.h"
#include "tests/run_record/record_lines.h"

namespace vesk::proof {
namespace {

namespace fs = std::filesystem;

// The semicolon separates properties in an OLE DB connection string, so this password gets through
// one whole only if it is quoted there.
constexpr const char* kPassword = "s3cret;pw";

// Whole lines are compared, so a record that says "1 row" does not answer for an expected "1
// rows".
bool Has(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The number on the last line of a one-value CSV answer of veskdb.
std::string LastLine(std::string text) {
  while (!text.empty() && text.back() == '\n') text.pop_back();
  // Without a newline rfind gives npos, and npos + 1 wraps to 0, so the whole text comes back. For
  // "n\n12" the newline is at 1 and the result is "12".
  return text.substr(text.rfind('\n') + 1);
}

class RunRecordTest : public SharedWorld<RunRecordTest> {
 public:
  static WorldOptions Options() {
    WorldOptions options;
    options.password = kPassword;
    return options;
  }

 protected:
  // The world is shared and the tests here remove, hide or replace files in it, so each one begins
  // with a reset.
  void SetUp() override { world_->Reset(); }

  std::string LogFile() const { return world_->Root() + "/run.log"; }
  test_support::RunResult Run(std::map<std::string, std::string> extra = {}) const {
    // emplace keeps an entry that is already there, so a VESK_RUN_LOG passed by the test wins over
    // this default. The map is a copy; the caller's own stays as it was.
    extra.emplace("VESK_RUN_LOG", LogFile());
    return world_->Restore(extra);
  }
  // A log that does not exist gives an empty vector, not an error; front() and back() are valid
  // only on a non-empty one.
  std::vector<std::string> Lines() const { return RecordLines(LogFile()); }
};

TEST_F(RunRecordTest, ACompleteRunRecordsEveryRouteAndTableAndIsOtherwiseSilent) {
  const auto r = Run();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");

  const std::vector<std::string> lines = Lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "start: data folder " + world_->Data() + ", staging folder " +
                               world_->Root() + "/root/tmpdb, provider MSOLEDBSQL");
  EXPECT_EQ(lines.back(), "end: done");
  EXPECT_TRUE(Has(lines, "log file Vesk_log.ldf deleted"));
  for (const std::string route : {"Jet backup", "events", "workgroup file", "SQL Server backup"}) {
    EXPECT_TRUE(Has(lines, "route " + route + ": started")) << route;
    EXPECT_TRUE(Has(lines, "route " + route + ": done")) << route;
  }

  // Each way, with the row count the live table holds afterwards.
  const std::string events = LastLine(world_->Veskdb(
      {"jet", "query", world_->Data("Veskevents.mdb"), "SELECT COUNT(*) FROM events"}));
  const std::string display = LastLine(
      world_->Veskdb({"sql", "--csv", "-d", "Vesk", "-Q", "SELECT COUNT(*) FROM display"}));
  const std::string ledger =
      LastLine(world_->Veskdb({"sql", "--csv", "-d", "Vesk", "-Q", "SELECT COUNT(*) FROM ledger"}));
  // Only presence is checked, not order. The plural fits any count but 1, for which the record
  // writes "1 row".
  for (const std::string& line : std::vector<std::string>{
           "table MSysObjects: left alone",
           "table dexo_template: left alone",
           "table events: copy-back, " + events + " rows",
           "table display: SQL Server row copy, " + display + " rows",
           "table ledger: side copy, " + ledger + " rows",
           "table only_in_backup: passed over: the live database has no namesake",
       }) {
    EXPECT_TRUE(Has(lines, line)) << line << "\n" << test_support::ReadFile(LogFile());
  }
  // The raw file is searched because Lines() drops what stands before "]: " on a line, and the
  // password must not be there either.
  EXPECT_EQ(test_support::ReadFile(LogFile()).find(kPassword), std::string::npos);
}

TEST_F(RunRecordTest, VerboseWritesTheSameLinesToStandardError) {
  const auto r = Run({{"VESK_VERBOSE", "1"}});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "");
  std::string expected;
  // "end: done" in the file becomes "vesk-restore: end: done" here. The whole stream is compared,
  // so an extra, missing or reordered line fails the test.
  for (const std::string& line : Lines()) expected += "vesk-restore: " + line + "\n";
  EXPECT_EQ(r.err, expected);
}

// VESK_VERBOSE=1 into a reader that went away (`| head -1`): the lines are lost, the run is
// not. Standard error is a pipe whose last reader closed before the run began.
TEST_F(RunRecordTest, StandardErrorThatNobodyReadsDoesNotStopTheRun) {
  // The script gets the binary as $0, the data folder as $1 and the pipe as $2. Opening a FIFO
  // only for writing waits for a reader, so descriptor 3 opens it for both first, which lets
  // descriptor 4 open for writing at once. Closing 3 then removes the last reader, and each write
  // to standard error meets a broken pipe, whose signal ends a process by default.
  const auto r = test_support::RunProgram(
      "/bin/bash",
      {"-c", "mkfifo \"$2\" && exec 3<>\"$2\" 4>\"$2\" && exec 3<&- && exec \"$0\" \"$1\" 2>&4",
       test_support::VeskRestoreBinary(), world_->Data(), world_->Root() + "/stderr.pipe"},
      world_->Env({{"VESK_VERBOSE", "1"}, {"VESK_RUN_LOG", LogFile()}}));
  // The last exec replaces bash with vesk-restore, so this is the program's own exit code.
  EXPECT_EQ(r.exit_code, 0) << r.err;
  ASSERT_FALSE(Lines().empty());
  EXPECT_EQ(Lines().back(), "end: done");
}

// A VESK_RUN_LOG file that cannot take the record leaves it to the system log; the run
// neither waits for it nor writes what nobody may write.
TEST_F(RunRecordTest, ARunLogThatCannotTakeTheRecordLeavesTheRunAlone) {
  const struct {
    const char* what;
    std::function<std::string(const World&)> make;  // the file, made
  } cases[] = {
      {"a pipe nobody reads",
       [](const World& w) {
         const std::string pipe = w.Root() + "/log.pipe";
         // A plain open of a FIFO for writing blocks until a reader comes, so a run that opened
         // its log that way would hang here.
         mkfifo(pipe.c_str(), 0644);
         return pipe;
       }},
      {"a read-only file",
       [](const World& w) {
         const std::string file = w.Root() + "/kept.log";
         test_support::WriteFile(file, "kept\n");
         // permissions() replaces the whole mode by default, so the file ends up as 0440 with no
         // write bit for its owner either.
         fs::permissions(file, fs::perms::owner_read | fs::perms::group_read);
         return file;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    world_->Reset();
    const std::string log = c.make(*world_);
    const auto r = world_->Restore({{"VESK_RUN_LOG", log}});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // The record cannot tell how these runs went, so the workgroup file, equal to its staged copy,
    // shows that the work was done.
    EXPECT_EQ(test_support::ReadFile(world_->Data("System.mdw")),
              test_support::ReadFile(world_->Staged("System.mdw")));
    // The pipe is left out: reading it would wait for a writer that never comes.
    if (fs::is_regular_file(log)) {
      EXPECT_EQ(test_support::ReadFile(log), "kept\n");
    }
  }
}

struct SkipCase {
  std::string name;
  std::function<bool(const World&)> arrange;  // false: this file system cannot show it
  std::string line;                           // the line that says why
};

// Found by gtest through the namespace of SkipCase; it prints the case name where gtest would
// otherwise dump the bytes of the struct.
void PrintTo(const SkipCase& c, std::ostream* os) { *os << c.name; }

class SkippedRouteTest : public RunRecordTest, public testing::WithParamInterface<SkipCase> {};

TEST_P(SkippedRouteTest, SaysWhichRouteAndWhy) {
  const SkipCase& c = GetParam();
  if (!c.arrange(*world_)) GTEST_SKIP() << "this file system keeps no DOS attributes";
  const auto r = Run();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  std::string line = c.line;
  // The cases are generated before a test has its world, so they carry the placeholder "{root}",
  // six characters long, and the real path goes in here.
  if (const auto at = line.find("{root}"); at != std::string::npos) {
    line.replace(at, 6, world_->Root());
  }
  const std::vector<std::string> lines = Lines();
  EXPECT_TRUE(Has(lines, line)) << test_support::ReadFile(LogFile());
  EXPECT_EQ(lines.back(), "end: done");
}

std::vector<SkipCase> SkipCases() {
  return {
      {"NoStagingFolder",
       [](const World& w) { return fs::remove_all(w.Root() + "/root/tmpdb") > 0; },
       "no staging folder {root}/root/tmpdb: no route runs"},
      {"JetBackupNotStaged", [](const World& w) { return fs::remove(w.Staged("Vesk.mdb")); },
       "route Jet backup: skipped, tmpdb/Vesk.mdb: not there"},
      {"EventsBackupHidden",
       [](const World& w) {
         return platform::testing_util::SetDosAttributes(w.Staged("Veskevents.mdb"), "0x2");
       },
       "route events: skipped, tmpdb/Veskevents.mdb: hidden or system file"},
      {"WorkgroupFileAFolder",
       [](const World& w) {
         // The file has to go first, since a folder cannot be created under a name that a file
         // still holds.
         fs::remove(w.Staged("System.mdw"));
         return fs::create_directory(w.Staged("System.mdw"));
       },
       "route workgroup file: skipped, tmpdb/System.mdw: a folder"},
      {"NoSideDatabaseFile", [](const World& w) { return fs::remove(w.Data("Veskback.mdf")); },
       "route SQL Server backup: skipped, the data folder has no Veskback.mdf (not there)"},
  };
}

// The case name becomes the last part of the test name, as in
// SaysWhichRouteAndWhy/NoStagingFolder, so names must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, SkippedRouteTest, testing::ValuesIn(SkipCases()),
                         [](const auto& info) { return info.param.name; });

TEST_F(RunRecordTest, AFailureNamesItsRouteAndTableAndEndsTheRecord) {
  const auto r = world_->RestoreFaulty(
      {{"VESK_RUN_LOG", LogFile()}, {"VESK_FAIL_AT", "ado.Update:2:-2147217873:row refused"}});
  EXPECT_EQ(r.exit_code, 1);
  // The same route and table wording as RunRecord::Where(), put in brackets after the error text.
  // Both standard error and the last record line must carry it.
  const std::string where = "(in the Jet backup route, table transaction_types)";
  EXPECT_NE(r.err.find("row refused " + where), std::string::npos) << r.err;
  const std::vector<std::string> lines = Lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_TRUE(lines.back().starts_with("end: failed: ")) << lines.back();
  EXPECT_NE(lines.back().find(where), std::string::npos) << lines.back();
  // The route was started but broke off, so a "done" line would contradict the failure at the end.
  EXPECT_FALSE(Has(lines, "route Jet backup: done"));
}

TEST_F(RunRecordTest, AWrongPasswordIsNeitherShownNorRecorded) {
  const std::string wrong = "wr0ng-pw";
  // Verbose is on so that the record's lines reach standard error too, and the search below covers
  // them there as well as in the file.
  const auto r = Run({{"VESK_DATA_PASSWORD", wrong}, {"VESK_VERBOSE", "1"}});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("VESK_DATA_PASSWORD"), std::string::npos) << r.err;
  // No table is named: the closing bracket follows the route directly, so the failure came while
  // no table was under way.
  EXPECT_NE(r.err.find("(in the Jet backup route)"), std::string::npos) << r.err;
  // The refused password and the one the world was made with are both looked for, each in both
  // outputs.
  for (const std::string& secret : {wrong, std::string(kPassword)}) {
    EXPECT_EQ(r.err.find(secret), std::string::npos) << r.err;
    EXPECT_EQ(test_support::ReadFile(LogFile()).find(secret), std::string::npos);
  }
  EXPECT_TRUE(Lines().back().starts_with("end: failed: "));
}

}  // namespace
}  // namespace vesk::proof
