// The complete world run by a user who does what the program's own tests never did: links
// a staged file to the live one, changes a staged file while the run reads it, runs under
// a file size limit, leaves what killed runs left, marks live files read-only and runs as
// root, locks the server's files with flock, sets a display and a one-letter password.
// Each case: one message (or a complete run), nothing lost, nothing changed that must not.

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/platform/platform_test_util.h"
#include "tests/proof_support/snapshot.h"
#include "tests/proof_support/world.h"
#include "tests/proof_support/world_suite.h"

namespace vesk::proof {
namespace {

namespace fs = std::filesystem;
using platform::testing_util::LockHolder;
using platform::testing_util::LockKind;

class HostileUserTest : public WorldSuite<HostileUserTest> {
 protected:
  void SetUp() override { world_->Reset(); }

  // Leaves only `names` staged.
  static void StageOnly(const std::vector<std::string>& names) {
    for (const auto& name : kStagedFiles) {
      if (std::find(names.begin(), names.end(), name) == names.end()) {
        fs::remove(world_->Staged(name));
      }
    }
  }

  // A digest of every file in the data folder, hidden ones included, but the stale logs.
  static std::map<std::string, std::string> DataBytes() {
    std::map<std::string, std::string> digests;
    for (const auto& entry : fs::directory_iterator(world_->Data())) {
      const std::string name = entry.path().filename();
      // Every run deletes the stale log files, as it must.
      if (entry.is_regular_file() && !name.ends_with("_log.ldf")) {
        digests[name] = FileDigest(entry.path());
      }
    }
    return digests;
  }

  // Names in the data folder that start with '.': temporaries and snapshots, but not the
  // kept previous state, which a run makes on purpose.
  static std::vector<std::string> HiddenInData() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(world_->Data())) {
      const std::string name = entry.path().filename();
      if (name.starts_with(".") && name != ".vesk-previous") names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  static void ExpectOneMessage(const test_support::RunResult& r, const std::string& part) {
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find(part), std::string::npos) << r.err;
  }
};

// A staged file that is a live file under a second name: sameness is by device and inode,
// so a hard link is refused as a symbolic link is, before anything changes.
TEST_F(HostileUserTest, AStagedFileHardLinkedToItsLiveFileIsRefused) {
  const struct {
    std::string staged;
    std::string live;
  } cases[] = {{"Vesk.mdb", "Vesk.mdb"},
               {"Veskevents.mdb", "Veskevents.mdb"},
               {"System.mdw", "System.mdw"},
               {"Vesk.bak", "Veskback.mdf"},
               // Not its namesake: the workgroup copy would make System.mdw a copy of the
               // live data database.
               {"System.mdw", "Vesk.mdb"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.staged);
    world_->Reset();
    StageOnly({c.staged});
    fs::remove(world_->Staged(c.staged));
    fs::create_hard_link(world_->Data(c.live), world_->Staged(c.staged));
    const auto before = DataBytes();
    const auto r = world_->Restore();
    ExpectOneMessage(r, c.live);
    EXPECT_EQ(DataBytes(), before);
  }
}

// Another program rewrites the staged events backup after the first table was refilled:
// every table still comes from the version the run started with.
TEST_F(HostileUserTest, AStagedFileChangedDuringTheRunDoesNotMixTwoVersions) {
  StageOnly({"Veskevents.mdb"});
  ASSERT_EQ(world_->Restore().exit_code, 0);
  const Snapshot expected = LiveSnapshot(*world_);
  ASSERT_GE(std::count_if(expected.rows.begin(), expected.rows.end(),
                          [](const auto& item) { return item.first.starts_with("Veskevents"); }),
            2);

  world_->Reset();
  StageOnly({"Veskevents.mdb"});
  const std::string changed = world_->Root() + "/changed.mdb";
  fs::copy_file(world_->Staged("Veskevents.mdb"), changed);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(changed.c_str(), &db), SQLITE_OK);
  sqlite3_stmt* tables = nullptr;
  sqlite3_prepare_v2(db,
                     "SELECT name FROM sqlite_schema WHERE type='table' AND name NOT LIKE 'MSys%'",
                     -1, &tables, nullptr);
  std::vector<std::string> names;
  while (sqlite3_step(tables) == SQLITE_ROW) {
    names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(tables, 0)));
  }
  sqlite3_finalize(tables);
  for (const auto& name : names) {
    ASSERT_EQ(sqlite3_exec(db, ("DELETE FROM \"" + name + "\"").c_str(), nullptr, nullptr, nullptr),
              SQLITE_OK);
  }
  sqlite3_close(db);

  const auto r = world_->RestoreFaulty({{"VESK_CHANGE_AT", "dao.Execute INSERT:2"},
                                        {"VESK_CHANGE_FILE", world_->Staged("Veskevents.mdb")},
                                        {"VESK_CHANGE_FROM", changed}});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(LiveSnapshot(*world_).items, expected.items);
  EXPECT_EQ(HiddenInData(), std::vector<std::string>{}) << "the snapshot goes with the run";
}

// Under a file size limit the copy that would pass it fails with one message; the old
// workgroup file stays whole and no temporary is left.
TEST_F(HostileUserTest, AFileSizeLimitEndsTheRunWithOneMessage) {
  StageOnly({"System.mdw"});
  std::string bytes(4 << 20, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7919 >> 3);
  test_support::WriteFile(world_->Staged("System.mdw"), bytes);
  const auto before = DataBytes();
  const auto r = test_support::RunProgram("/bin/bash",
                                          {"-c", "ulimit -f 2048 && exec \"$0\" \"$1\"",
                                           test_support::VeskRestoreBinary(), world_->Data()},
                                          world_->Env());
  ExpectOneMessage(r, "System.mdw");
  EXPECT_EQ(DataBytes(), before);
}

// What killed runs left (a workgroup copy, a restore, a snapshot; the workgroup copy's in
// the form earlier versions named it) is cleared by the next run; a temporary that a
// running program holds is not.
TEST_F(HostileUserTest, TheNextRunClearsWhatKilledRunsLeft) {
  const std::vector<std::string> abandoned = {
      ".System.mdw.vesk-a1b2c3", ".System.mdw.vesk-a1b2c3d4", ".Veskback.mdf.restore-e5f6g7",
      ".Veskevents.mdb.snapshot-h8i9j0"};
  for (const auto& name : abandoned) test_support::WriteFile(world_->Data(name), "left behind");
  const std::string busy = world_->Data(".System.mdw.vesk-k1l2m3");
  test_support::WriteFile(busy, "being written");
  const LockHolder writer(busy, LockKind::kFlockExclusive);
  ASSERT_TRUE(writer.locked());
  const std::string users_file = world_->Data(".profile.tmp-n4o5p6");
  test_support::WriteFile(users_file, "not ours");

  const auto r = world_->Restore();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(HiddenInData(),
            (std::vector<std::string>{".System.mdw.vesk-k1l2m3", ".profile.tmp-n4o5p6"}));
}

// A live file that nobody may write is never written, whoever runs the program (root
// too), and keeps its permissions.
TEST_F(HostileUserTest, ReadOnlyLiveFilesAreNeverWritten) {
  for (const std::string name : {"Vesk.mdb", "Veskevents.mdb", "Vesk.mdf", "Veskback.mdf"}) {
    SCOPED_TRACE(name);
    world_->Reset();
    const std::string path = world_->Data(name);
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    const std::string bytes = test_support::ReadFile(path);
    const auto r = world_->Restore();
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_NE(r.err.find("read-only"), std::string::npos) << r.err;
    EXPECT_EQ(test_support::ReadFile(path), bytes);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0444u);
    chmod(path.c_str(), 0644);
  }
}

// The restore replaces the side database's data file; it comes back with the permissions
// it had, not with the server's defaults. (Its log file is a stale one, deleted first.)
TEST_F(HostileUserTest, TheReplacedSideDatabaseKeepsItsPermissions) {
  StageOnly({"Vesk.bak"});
  const std::string side = world_->Data("Veskback.mdf");
  ASSERT_EQ(chmod(side.c_str(), 0640), 0);
  const std::string before = FileDigest(side);
  const auto r = world_->Restore();
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(FileDigest(side), before) << "the file was replaced";
  struct stat st {};
  ASSERT_EQ(stat(side.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// A flock lock of another program on a server file means the file is in use: the run
// ends with a message that names it, and the file is not written.
TEST_F(HostileUserTest, AFlockOnAServerFileMeansInUse) {
  for (const std::string name : {"Vesk.mdf", "Veskback.mdf"}) {
    SCOPED_TRACE(name);
    world_->Reset();
    const std::string path = world_->Data(name);
    const std::string bytes = test_support::ReadFile(path);
    const LockHolder other(path, LockKind::kFlockExclusive);
    ASSERT_TRUE(other.locked());
    const auto r = world_->RestoreFaulty({{"VESK_COMMAND_TIMEOUT", "1"}});
    ExpectOneMessage(r, path);
    EXPECT_NE(r.err.find("in use"), std::string::npos) << r.err;
    EXPECT_EQ(test_support::ReadFile(path), bytes);
  }
}

// The dialog program gets what a dialog needs, and no setting of the run.
TEST_F(HostileUserTest, TheDialogGetsAMinimalEnvironment) {
  const std::string bin = world_->Root() + "/bin";
  fs::create_directories(bin);
  const std::string recorded = world_->Root() + "/dialog.env";
  test_support::WriteFile(bin + "/zenity", "#!/bin/sh\n/usr/bin/env > '" + recorded + "'\n");
  chmod((bin + "/zenity").c_str(), 0755);
  fs::remove_all(world_->Data());
  const auto r = world_->Restore({{"DISPLAY", ":99"},
                                  {"PATH", bin + ":/usr/bin:/bin"},
                                  {"VESK_DATA_PASSWORD", "Secret-42"},
                                  {"LANG", "C.UTF-8"}});
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_EQ(r.err.find("Secret-42"), std::string::npos) << r.err;
  const std::string env = test_support::ReadFile(recorded);
  EXPECT_NE(env.find("DISPLAY=:99\n"), std::string::npos) << env;
  EXPECT_NE(env.find("LANG=C.UTF-8\n"), std::string::npos) << env;
  EXPECT_EQ(env.find("Secret-42"), std::string::npos) << env;
  EXPECT_EQ(env.find("VESK_"), std::string::npos) << env;
}

// A password that is one letter long leaves every message as it was written.
TEST_F(HostileUserTest, AOneLetterPasswordLeavesMessagesWhole) {
  const std::string missing = world_->Root() + "/nodata/";
  const auto r = test_support::RunProgram(test_support::VeskRestoreBinary(), {missing},
                                          world_->Env({{"VESK_DATA_PASSWORD", "a"}}));
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err.find("*"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(missing), std::string::npos) << r.err;
}

}  // namespace
}  // namespace vesk::proof
