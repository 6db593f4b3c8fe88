// Runs of the built vesk-restore on real folders: the staging root and the data folder
// live in a temporary folder. None of these runs needs a database engine.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tests/platform/platform_test_util.h"
#include "tests/support/test_support.h"

namespace vesk::test_support {
namespace {

using platform::testing_util::LockHolder;
using platform::testing_util::LockKind;
using platform::testing_util::SetDosAttributes;

// Starts the restore program as a child process on throwaway folders and judges it by its exit
// code, its output and the files it leaves. A test stages files under root/tmpdb, prepares the
// data folder, then runs the program with its staging root redirected through the environment. A
// good run prints nothing, so the folder contents are the main evidence of what it did. Failing
// runs are matched against the exact error text, which also shows which route ended them.
const std::vector<std::string> kLogFiles = {"Vesk_log.ldf", "Vesklog_log.ldf", "Veskback_log.ldf"};

// Bytes a text-mode copy would mangle.
const std::string kWorkgroup = std::string("MDW\0\r\n\x1a\xff staged workgroup", 24);

// Names only, without descending into subfolders. Dot entries are included, so leftovers such as
// hidden temporaries show up, and the set makes comparisons independent of directory order.
std::set<std::string> Listing(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

class RunTest : public testing::Test {
 protected:
  RunTest() {
    // Only data and root are made here, not root/tmpdb: a run without a staging folder is the
    // starting state until a test calls Stage.
    std::filesystem::create_directories(dir_ / "data");
    std::filesystem::create_directories(dir_ / "root");
  }

  // Without a name this yields the data folder with its trailing slash, the form the argument-less
  // Run passes on.
  std::string Data(const std::string& name = "") const { return dir_ / ("data/" + name); }
  std::string Staged(const std::string& name) const { return dir_ / ("root/tmpdb/" + name); }
  void Stage(const std::string& name, const std::string& content = "staged") {
    std::filesystem::create_directories(dir_ / "root/tmpdb");
    WriteFile(Staged(name), content);
  }

  // The two empty display variables leave the program no X11 or Wayland display to open a window
  // on, so messages can be checked on the error stream.
  RunResult Run(const std::vector<std::string>& args) {
    return RunProgram(VeskRestoreBinary(), args,
                      {{"VESK_STAGING_ROOT", dir_ / "root/"},
                       {"VESK_INSTANCES", dir_ / "instances"},
                       {"DISPLAY", ""},
                       {"WAYLAND_DISPLAY", ""}});
  }
  RunResult Run() { return Run({Data()}); }

  static void ExpectSilent(const RunResult& r) {
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
  }

  TempDir dir_;
};

TEST_F(RunTest, WithoutAStagingFolderOnlyTheLogFilesAreDeleted) {
  for (const auto& name : kLogFiles) WriteFile(Data(name), "log");
  WriteFile(Data("Vesk.mdf"), "data file");
  WriteFile(Data("System.mdw"), "workgroup");

  ExpectSilent(Run());
  EXPECT_EQ(Listing(Data()), (std::set<std::string>{"Vesk.mdf", "System.mdw"}));
}

TEST_F(RunTest, AnEmptyStagingFolderOrAFileNamedTmpdbEndsTheRunSilently) {
  for (bool folder : {true, false}) {
    SCOPED_TRACE(folder ? "folder" : "file");
    // The first pass leaves a folder under this name, which has to go before a plain file can take
    // its place.
    std::filesystem::remove_all(dir_ / "root/tmpdb");
    if (folder) {
      std::filesystem::create_directory(dir_ / "root/tmpdb");
    } else {
      WriteFile(dir_ / "root/tmpdb", "not a folder");
    }
    for (const auto& name : kLogFiles) WriteFile(Data(name), "log");
    WriteFile(Data("System.mdw"), "workgroup");

    ExpectSilent(Run());
    EXPECT_EQ(Listing(Data()), std::set<std::string>{"System.mdw"});
    EXPECT_EQ(ReadFile(Data("System.mdw")), "workgroup");
  }
}

TEST_F(RunTest, AStagedWorkgroupFileReplacesTheLiveOneAndStaysAsItWas) {
  Stage("System.mdw", kWorkgroup);
  // The old content is longer than the staged one on purpose: an overwrite that did not shorten
  // the file would leave a tail and fail the comparison.
  WriteFile(Data("System.mdw"), "the old workgroup file, longer than the staged one");
  const auto staged_before = Listing(dir_ / "root/tmpdb");

  ExpectSilent(Run());
  EXPECT_EQ(ReadFile(Data("System.mdw")), kWorkgroup);
  EXPECT_EQ(ReadFile(Staged("System.mdw")), kWorkgroup);
  EXPECT_EQ(Listing(dir_ / "root/tmpdb"), staged_before);
  // Beside it, only the kept previous state: no temporary file.
  EXPECT_EQ(Listing(Data()), (std::set<std::string>{".vesk-previous", "System.mdw"}));
}

// With the data folder missing, each of these routes would end the run with a message.
TEST_F(RunTest, AStagedFileMarkedHiddenOrSystemIsSkipped) {
  // 0x22 holds the hidden bit 0x2 together with another bit, so the attributes have to be tested
  // bit by bit, not compared as a whole value.
  const struct {
    const char* name;
    const char* attributes;
  } cases[] = {{"System.mdw", "0x2"}, {"Vesk.mdb", "0x4"}, {"Veskevents.mdb", "0x22"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(dir_ / "root/tmpdb");
    std::filesystem::remove_all(Data());
    Stage(c.name);
    // The skip leaves the whole test, not just this case, since the remaining cases need the same
    // attribute support.
    if (!SetDosAttributes(Staged(c.name), c.attributes)) {
      GTEST_SKIP() << "the file system of " << dir_.path() << " keeps no user extended attributes";
    }
    ExpectSilent(Run());
    EXPECT_FALSE(Exists(Data("System.mdw")));
  }
}

TEST_F(RunTest, AFirstLogFileThatCannotGoKeepsAllThreeAndTheRunGoesOn) {
  for (bool in_use : {false, true}) {
    SCOPED_TRACE(in_use ? "in use" : "read-only");
    for (const auto& name : kLogFiles) WriteFile(Data(name), "log");
    // The copy made by the first pass must go, or the second pass could find the right content
    // without any copying. On the first pass there is nothing to remove, which is no error.
    std::filesystem::remove(Data("System.mdw"));
    Stage("System.mdw", kWorkgroup);
    // Declared outside the branch so that the lock is still held while the program runs; it ends
    // with the iteration.
    std::optional<LockHolder> holder;
    if (in_use) {
      // Only the first of the three files is blocked. The other two could be deleted, so their
      // survival shows that the first failure stops the deletion.
      holder.emplace(Data(kLogFiles[0]), LockKind::kPosixWrite);
      ASSERT_TRUE(holder->locked());
    } else {
      chmod(Data(kLogFiles[0]).c_str(), 0444);
    }

    ExpectSilent(Run());
    for (const auto& name : kLogFiles) EXPECT_TRUE(Exists(Data(name))) << name;
    EXPECT_EQ(ReadFile(Data("System.mdw")), kWorkgroup) << "the workgroup route still ran";
  }
}

TEST_F(RunTest, AnEmptyArgumentTextMeansTheDefaultDataFolder) {
  // The default folder is a real system path outside the temporary folder, so the test runs only
  // where it is absent. Its absence is also what produces the expected message.
  if (Exists("/opt/HOLB")) GTEST_SKIP() << "/opt/HOLB exists on this machine; not writing there";
  Stage("System.mdw");
  // No argument at all and one empty argument must give the same result.
  for (const std::vector<std::string>& args : {std::vector<std::string>{}, {""}}) {
    const RunResult r = Run(args);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err,
              "vesk-restore: Path not found: /opt/HOLB/System.mdw (in the workgroup file route)\n");
  }
}

TEST_F(RunTest, AWorkgroupCopyIntoAMissingDataFolderIsTheOneFailure) {
  Stage("System.mdw");
  Stage("Vesk.bak");
  const RunResult r = Run({dir_ / "missing/"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  // One line, and no word from the SQL Server backup route after it.
  EXPECT_EQ(r.err, "vesk-restore: Path not found: " + (dir_ / "missing/System.mdw") +
                       " (in the workgroup file route)\n");
  // The failed copy must not have created the folder it was missing.
  EXPECT_FALSE(Exists(dir_ / "missing"));
}

TEST_F(RunTest, TheArgumentTextNamesTheDataFolderWithOrWithoutItsSeparator) {
  std::filesystem::create_directories(dir_ / "my data");
  const struct {
    std::vector<std::string> args;
    std::string folder;
  } cases[] = {
      {{Data().substr(0, Data().size() - 1)}, Data()},
      // The arguments are joined with blanks into one argument text.
      {{dir_ / "my", "data"}, dir_ / "my data/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    // Staged anew for each case, so a case does not depend on what the run before it left in the
    // staging folder.
    Stage("System.mdw", kWorkgroup);
    ExpectSilent(Run(c.args));
    EXPECT_EQ(ReadFile(c.folder + "System.mdw"), kWorkgroup);
  }
  // If the missing separator were not supplied, the file would land next to the folder, as
  // dataSystem.mdw.
  EXPECT_EQ(Listing(dir_.path()), (std::set<std::string>{"data", "my data", "root"}))
      << "nothing written beside a folder";
}

// The words that ask for help print the usage and restore nothing; a folder so named is
// reached by a path, as with any other program.
TEST_F(RunTest, HelpWordsPrintTheUsageAndAFolderSoNamedIsGivenAsAPath) {
  // With a file staged, a help word mistaken for a folder name would have something to restore and
  // would not pass unnoticed.
  Stage("System.mdw", kWorkgroup);
  for (const char* word : {"--help", "-h", "-?"}) {
    SCOPED_TRACE(word);
    const RunResult r = Run({word});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_TRUE(r.out.starts_with("Usage: vesk-restore [DATA_FOLDER]\n")) << r.out;
    EXPECT_EQ(r.err, "");
  }
  EXPECT_EQ(Listing(dir_.path()), (std::set<std::string>{"data", "root"}));

  std::filesystem::create_directories(dir_ / "--help");
  // The shell changes into the temporary folder so that the relative path resolves there. Folder
  // and program travel as $0 and $1, which keeps blanks in them harmless, and exec makes the exit
  // code the program's own.
  const RunResult r = RunProgram(
      "/bin/sh",
      {"-c", "cd \"$0\" && exec \"$1\" ./--help", dir_.path().string(), VeskRestoreBinary()},
      {{"VESK_STAGING_ROOT", dir_ / "root/"},
       {"VESK_INSTANCES", dir_ / "instances"},
       {"DISPLAY", ""},
       {"WAYLAND_DISPLAY", ""}});
  ExpectSilent(r);
  EXPECT_EQ(ReadFile(dir_ / "--help/System.mdw"), kWorkgroup);
}

// Without a system log the run record goes to the user's state folder, not nowhere.
TEST_F(RunTest, WithoutASystemLogTheRecordGoesToTheStateFolder) {
  if (Exists("/dev/log")) GTEST_SKIP() << "this machine has a system log";
  // The second case sets XDG_STATE_HOME to empty, which must count as unset and lead to
  // .local/state under HOME.
  const struct {
    std::map<std::string, std::string> env;
    std::string file;
  } cases[] = {
      {{{"XDG_STATE_HOME", dir_ / "state"}}, dir_ / "state/vesk/run.log"},
      {{{"XDG_STATE_HOME", ""}, {"HOME", dir_ / "home"}}, dir_ / "home/.local/state/vesk/run.log"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    std::map<std::string, std::string> env = c.env;
    env["VESK_STAGING_ROOT"] = dir_ / "root/";
    env["VESK_RUN_LOG"] = "";
    // Calls RunProgram directly because the fixture's Run has a fixed environment.
    ExpectSilent(RunProgram(VeskRestoreBinary(), {Data()}, env));
    const std::string record = ReadFile(c.file);
    EXPECT_NE(record.find("vesk-restore["), std::string::npos) << record;
    // Nothing is staged here, so the record has to say that no route ran.
    EXPECT_NE(record.find("no route runs"), std::string::npos) << record;
    // The mode must be exactly 0600: the record is readable by its owner alone.
    EXPECT_EQ(std::filesystem::status(c.file).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  }
}

}  // namespace
}  // namespace vesk::test_support
