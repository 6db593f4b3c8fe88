// The kept previous state end to end: the built vesk-restore keeps what it replaces, and
// the built `veskdb undo` puts it back, every live table (Jet and SQL Server) as it was
// before the run; in process, and through ODBC against vesk-sqlserver on loopback. A keep
// killed, or out of space, changes nothing live and leaves the last kept state usable.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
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

int Lines(const std::string& text) {
  return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

// The live data: the side database Veskback is the SQL Server backup route's scratch copy
// of the staged backup, left restored by every run; it is no live data and is not kept.
Snapshot LiveOnly(Snapshot s) {
  std::erase_if(s.items, [](const auto& item) { return item.first.starts_with("Veskback."); });
  std::erase_if(s.rows, [](const auto& item) { return item.first.starts_with("Veskback."); });
  return s;
}

void ExpectSameTables(const Snapshot& got_all, const Snapshot& expected_all) {
  const Snapshot got = LiveOnly(got_all);
  const Snapshot expected = LiveOnly(expected_all);
  EXPECT_EQ(got.rows, expected.rows);
  for (const auto& [item, digest] : expected.items) {
    EXPECT_EQ(got.items.count(item) ? got.items.at(item) : "(missing)", digest) << item;
  }
  EXPECT_EQ(got.items.size(), expected.items.size());
  EXPECT_TRUE(got.damaged.empty());
}

// The live files that undo replaces whole: put back, they hold the bytes they held.
std::map<std::string, std::string> ReplacedFileDigests(const World& world) {
  std::map<std::string, std::string> digests;
  for (const char* name : {"Vesk.mdb", "Veskevents.mdb", "System.mdw"}) {
    digests[name] = fs::exists(world.Data(name)) ? FileDigest(world.Data(name)) : "(none)";
  }
  return digests;
}

class UndoTest : public SharedWorld<UndoTest> {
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

  static std::string Kept(const std::string& name = "") {
    return world_->Data(".vesk-previous/" + name);
  }

  static RunResult Undo(const std::vector<std::string>& args,
                        const std::map<std::string, std::string>& extra = {}) {
    std::vector<std::string> all = {"undo"};
    all.insert(all.end(), args.begin(), args.end());
    all.push_back(world_->Data());
    return test_support::RunProgram(test_support::VeskdbBinary(), all, world_->Env(extra));
  }

  // Only `keep` of the staged files stay staged.
  static void StageOnly(const std::vector<std::string>& keep) {
    for (const std::string& name : kStagedFiles) {
      if (std::find(keep.begin(), keep.end(), name) == keep.end()) fs::remove(world_->Staged(name));
    }
  }

  void StartServer() {
    const RunResult login = test_support::RunProgram(
        test_support::VeskdbBinary(),
        {"sql", "login-create", kLogin, "--password-env", "PW", "--role", "dbcreator"},
        world_->Env({{"PW", kPassword}}));
    ASSERT_EQ(login.exit_code, 0) << login.err;
    server_ = std::make_unique<test_support::ServerProcess>(world_->Env(), world_->Root(),
                                                            std::vector<std::string>{});
  }

  std::map<std::string, std::string> OdbcSettings() const {
    return test_support::OdbcRunSettings(*server_, kLogin, kPassword);
  }

  std::unique_ptr<test_support::ServerProcess> server_;
};

// Every route runs; undo puts every live table back, Jet and SQL Server, and says what.
TEST_F(UndoTest, RunThenUndoPutsEveryLiveTableBack) {
  const Snapshot before = LiveSnapshot(*world_);
  const auto files_before = ReplacedFileDigests(*world_);
  const RunResult run = world_->Restore({{"VESK_VERBOSE", "1"}});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  ASSERT_NE(LiveSnapshot(*world_).items, before.items);
  EXPECT_EQ(fs::status(Kept()).permissions() & fs::perms::all, fs::perms::owner_all);
  // The run record says what was kept, how much, and where.
  const std::string kept_line =
      "previous state kept: Vesk.mdb, Veskevents.mdb, System.mdw and the SQL Server database "
      "Vesk, ";
  const std::size_t at = run.err.find(kept_line);
  ASSERT_NE(at, std::string::npos) << run.err;
  const std::string rest = run.err.substr(at + kept_line.size());
  EXPECT_NE(rest.find(" bytes, in " + Kept().substr(0, Kept().size() - 1)), std::string::npos)
      << rest;
  EXPECT_GT(std::stol(rest), 0) << rest;

  const RunResult list = Undo({"--list"});
  ASSERT_EQ(list.exit_code, 0) << list.err;
  for (const char* text :
       {"Vesk.mdb: ", "Veskevents.mdb: ", "System.mdw: ", "SQL Server database Vesk: a backup of ",
        "staged: Vesk.mdb, Veskevents.mdb, System.mdw, Vesk.bak",
        "the live files are as the run left them"}) {
    EXPECT_NE(list.out.find(text), std::string::npos) << text << "\n" << list.out;
  }

  const RunResult undo = Undo({});
  ASSERT_EQ(undo.exit_code, 0) << undo.err;
  EXPECT_EQ(Lines(undo.out), 4) << undo.out;
  EXPECT_NE(undo.out.find("put back: the SQL Server database Vesk"), std::string::npos);
  ExpectSameTables(LiveSnapshot(*world_), before);
  EXPECT_EQ(ReplacedFileDigests(*world_), files_before);
}

// A run that stages one file keeps only what that file's route changes.
TEST_F(UndoTest, OnlyWhatTheStagedFilesTouchIsKept) {
  struct Case {
    std::vector<std::string> staged;
    std::vector<std::string> kept;  // what --list names
    std::vector<std::string> not_kept;
  };
  const std::vector<Case> cases = {
      {{"Veskevents.mdb"}, {"Veskevents.mdb: "}, {"Vesk.mdb: ", "System.mdw: ", "SQL Server"}},
      {{"System.mdw"}, {"System.mdw: "}, {"Vesk.mdb: ", "Veskevents.mdb: ", "SQL Server"}},
      {{"Vesk.bak"}, {"SQL Server database Vesk"}, {"Vesk.mdb: ", "Veskevents.mdb: "}},
      {{"Vesk.mdb"}, {"Vesk.mdb: ", "SQL Server database Vesk"}, {"Veskevents.mdb: "}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.staged[0]);
    world_->Reset();
    StageOnly(c.staged);
    const Snapshot before = LiveSnapshot(*world_);
    const RunResult run = world_->Restore();
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const RunResult list = Undo({"--list"});
    ASSERT_EQ(list.exit_code, 0) << list.err;
    for (const std::string& text : c.kept)
      EXPECT_NE(list.out.find(text), std::string::npos) << list.out;
    for (const std::string& text : c.not_kept) {
      EXPECT_EQ(list.out.find(text), std::string::npos) << list.out;
    }
    const RunResult undo = Undo({});
    ASSERT_EQ(undo.exit_code, 0) << undo.err;
    ExpectSameTables(LiveSnapshot(*world_), before);
  }
}

// A live file written after the run: undo refuses with one message and changes nothing,
// unless --force.
TEST_F(UndoTest, UndoRefusesWhenTheLiveFilesChangedSinceTheRun) {
  StageOnly({"Veskevents.mdb", "System.mdw"});
  const Snapshot before = LiveSnapshot(*world_);
  ASSERT_EQ(world_->Restore().exit_code, 0);
  test_support::WriteFile(world_->Data("System.mdw"), "the application wrote this");
  const Snapshot changed = LiveSnapshot(*world_);

  const RunResult refused = Undo({});
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_EQ(Lines(refused.err), 1) << refused.err;
  EXPECT_NE(refused.err.find("System.mdw changed since the run"), std::string::npos) << refused.err;
  EXPECT_NE(refused.err.find("--force"), std::string::npos);
  ExpectSameTables(LiveSnapshot(*world_), changed);
  EXPECT_NE(Undo({"--list"}).out.find("changed since the run: System.mdw"), std::string::npos);

  const RunResult forced = Undo({"--force"});
  ASSERT_EQ(forced.exit_code, 0) << forced.err;
  ExpectSameTables(LiveSnapshot(*world_), before);
}

// One kept state: a second run's keep replaces the first's, and undo goes back to the
// state between the two runs. VESK_KEEP_PREVIOUS=0 keeps nothing and leaves the last one.
TEST_F(UndoTest, TheKeptStateIsTheOneBeforeTheLastKeepingRun) {
  StageOnly({"Veskevents.mdb"});
  ASSERT_EQ(world_->Restore().exit_code, 0);
  const auto first_files = [] {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(Kept())) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }();
  // The application changes the events database; the next run replaces it again.
  world_->JetExec(world_->Data("Veskevents.mdb"),
                  "CREATE TABLE added_by_the_application (id LONG)");
  const RunResult off = world_->Restore({{"VESK_KEEP_PREVIOUS", "0"}});
  ASSERT_EQ(off.exit_code, 0) << off.err;
  std::vector<std::string> now;
  for (const auto& e : fs::directory_iterator(Kept())) now.push_back(e.path().filename());
  std::sort(now.begin(), now.end());
  EXPECT_EQ(now, first_files) << "a run that keeps nothing leaves the kept state alone";

  world_->JetExec(world_->Data("Veskevents.mdb"),
                  "INSERT INTO added_by_the_application (id) VALUES (1)");
  const Snapshot before_second = LiveSnapshot(*world_);
  ASSERT_EQ(world_->Restore().exit_code, 0);
  now.clear();
  for (const auto& e : fs::directory_iterator(Kept())) now.push_back(e.path().filename());
  EXPECT_EQ(now.size(), 2u) << "the manifest and one kept file";
  ASSERT_EQ(Undo({}).exit_code, 0);
  ExpectSameTables(LiveSnapshot(*world_), before_second);
}

TEST_F(UndoTest, WithKeepingOffNothingIsKept) {
  const RunResult run = world_->Restore({{"VESK_KEEP_PREVIOUS", "0"}});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_FALSE(fs::exists(Kept()));
  const RunResult undo = Undo({});
  EXPECT_EQ(undo.exit_code, 1);
  EXPECT_NE(undo.err.find("Nothing is kept"), std::string::npos) << undo.err;
}

// A run killed while it keeps (at the backup statement, or at a write into the keep
// folder, as a machine that loses its power) has changed nothing live, and the state the
// run before it kept is still put back whole.
TEST_F(UndoTest, AKeepKilledHalfWayLeavesTheLastKeptStateUsable) {
  const Snapshot original = LiveSnapshot(*world_);
  ASSERT_EQ(world_->Restore().exit_code, 0);
  const Snapshot after_first = LiveSnapshot(*world_);
  const std::string manifest = test_support::ReadFile(Kept("manifest"));
  const std::vector<std::map<std::string, std::string>> kills = {
      {{"VESK_KILL_AT", "ado.Execute BACKUP:1"}},
      {{"VESK_KILL_AT", "ado.Execute BACKUP:1:after"}},
      {{"VESK_FILE_CRASH", "write:1:.vesk-previous"}},
      {{"VESK_FILE_CRASH", "write:3:.vesk-previous"}},
      {{"VESK_FILE_CRASH", "rename:1:.vesk-previous"}},
      {{"VESK_FILE_CRASH", "rename:2:.vesk-previous"}},
  };
  for (const auto& kill : kills) {
    SCOPED_TRACE(kill.begin()->second);
    const RunResult r = world_->RestoreFaulty(kill);
    EXPECT_EQ(r.exit_code, 128 + 9) << r.err;
    ExpectSameTables(LiveSnapshot(*world_), after_first);
    EXPECT_EQ(test_support::ReadFile(Kept("manifest")), manifest);
  }
  const RunResult undo = Undo({});
  ASSERT_EQ(undo.exit_code, 0) << undo.err;
  ExpectSameTables(LiveSnapshot(*world_), original);
  // The next keep clears what the killed ones left in the keep folder.
  ASSERT_EQ(world_->Restore().exit_code, 0);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(Kept())) names.push_back(e.path().filename());
  EXPECT_EQ(names.size(), 5u) << testing::PrintToString(names)
                              << ": the manifest, two Jet files, the workgroup file and the "
                                 "backup";
}

std::vector<std::string> KeptListing(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// A byte of the image changed: the backup's checksum no longer matches.
void DamageBackup(const std::string& path) {
  std::string bytes = test_support::ReadFile(path);
  bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x55);
  test_support::WriteFile(path, bytes);
}

// A run that fails before it writes anything leaves the kept state of the run before it in
// force, files, manifest and record of its end, so undo still undoes that run; a run that
// fails after it wrote keeps what it replaced.
TEST_F(UndoTest, ARunThatWritesNothingLeavesTheLastKeptStateInForce) {
  struct Case {
    const char* name;
    const char* says;  // in the run's failure
    std::function<void()> spoil;
    std::function<std::map<std::string, std::string>()> settings = [] {
      return std::map<std::string, std::string>{};
    };
  };
  const std::vector<Case> cases = {
      {"a staged backup refused as damaged", "checksum does not match",
       [] {
         StageOnly({"Vesk.bak"});
         DamageBackup(world_->Staged("Vesk.bak"));
       }},
      {"a staged table that shares no field with its live namesake", "shares no field name",
       [] {
         StageOnly({"Veskevents.mdb"});
         for (const char* table : {"audit", "events", "version_control"}) {
           world_->JetExec(
               world_->Staged("Veskevents.mdb"),
               std::string("DROP TABLE ") + table + "; CREATE TABLE " + table + " (other LONG)");
         }
       }},
      {"a login the server refuses", "Login failed",
       [this] {
         StageOnly({"Vesk.mdb"});
         StartServer();
       },
       [this] { return test_support::OdbcRunSettings(*server_, kLogin, "not the password"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    world_->Reset();
    const Snapshot original = LiveSnapshot(*world_);
    ASSERT_EQ(world_->Restore().exit_code, 0);
    const Snapshot after_first = LiveSnapshot(*world_);
    const std::string manifest = test_support::ReadFile(Kept("manifest"));
    const std::vector<std::string> listing = KeptListing(Kept());
    c.spoil();
    std::map<std::string, std::string> settings = c.settings();
    settings["VESK_VERBOSE"] = "1";
    const RunResult failed = world_->Restore(settings);
    server_.reset();
    EXPECT_EQ(failed.exit_code, 1) << failed.err;
    EXPECT_NE(failed.err.find(c.says), std::string::npos) << failed.err;
    EXPECT_NE(failed.err.find("previous state not replaced: the run wrote nothing"),
              std::string::npos)
        << failed.err;
    ExpectSameTables(LiveSnapshot(*world_), after_first);
    EXPECT_EQ(test_support::ReadFile(Kept("manifest")), manifest);
    EXPECT_EQ(KeptListing(Kept()), listing);
    const RunResult list = Undo({"--list"});
    EXPECT_NE(list.out.find("the live files are as the run left them"), std::string::npos)
        << list.out;
    const RunResult undo = Undo({});
    ASSERT_EQ(undo.exit_code, 0) << undo.err;
    ExpectSameTables(LiveSnapshot(*world_), original);
  }

  // The events route refills its file, then the restore refuses its backup: what the
  // run replaced is kept, and undo puts it back.
  world_->Reset();
  ASSERT_EQ(world_->Restore().exit_code, 0);
  const Snapshot after_first = LiveSnapshot(*world_);
  const std::string manifest = test_support::ReadFile(Kept("manifest"));
  StageOnly({"Veskevents.mdb", "Vesk.bak"});
  world_->JetExec(world_->Staged("Veskevents.mdb"), "DELETE FROM events WHERE EventId = 1");
  DamageBackup(world_->Staged("Vesk.bak"));
  const RunResult failed = world_->Restore();
  EXPECT_EQ(failed.exit_code, 1) << failed.err;
  EXPECT_NE(LiveSnapshot(*world_).items, after_first.items);
  EXPECT_NE(test_support::ReadFile(Kept("manifest")), manifest);
  const RunResult undo = Undo({});
  ASSERT_EQ(undo.exit_code, 0) << undo.err;
  ExpectSameTables(LiveSnapshot(*world_), after_first);
}

// Another run (or undo) at work on the data folder holds its keep folder: a second run
// meanwhile would replace that run's kept state, keep the live files half refilled, and
// leave a manifest naming files it removed. It refuses before anything changes, as undo
// does; once the folder is free, undo puts back the kept state.
TEST_F(UndoTest, WhileAnotherRunHoldsTheDataFolderRunAndUndoChangeNothing) {
  const Snapshot original = LiveSnapshot(*world_);
  ASSERT_EQ(world_->Restore().exit_code, 0);
  const Snapshot after_first = LiveSnapshot(*world_);
  const std::string manifest = test_support::ReadFile(Kept("manifest"));
  {
    const int held = open(Kept().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
    for (const bool undo : {false, true}) {
      SCOPED_TRACE(undo ? "veskdb undo" : "vesk-restore");
      const RunResult r = undo ? Undo({"--force"}) : world_->Restore();
      EXPECT_EQ(r.exit_code, 1);
      EXPECT_EQ(Lines(r.err), 1) << r.err;
      EXPECT_NE(r.err.find("Another run of vesk-restore"), std::string::npos) << r.err;
      // Turning the keep off would let the two runs write at once: no advice to do so.
      EXPECT_EQ(r.err.find("VESK_KEEP_PREVIOUS"), std::string::npos) << r.err;
      ExpectSameTables(LiveSnapshot(*world_), after_first);
      EXPECT_EQ(test_support::ReadFile(Kept("manifest")), manifest);
    }
    close(held);
  }
  const RunResult undo = Undo({});
  ASSERT_EQ(undo.exit_code, 0) << undo.err;
  ExpectSameTables(LiveSnapshot(*world_), original);
}

// The disk fills while the run keeps: one message naming the setting, nothing live
// changed, the last kept state as it was.
TEST_F(UndoTest, AFullDiskDuringTheKeepChangesNothingLive) {
  ASSERT_EQ(world_->Restore().exit_code, 0);
  const Snapshot after_first = LiveSnapshot(*world_);
  const std::string manifest = test_support::ReadFile(Kept("manifest"));
  for (const char* fault :
       {"write:1:ENOSPC:.vesk-previous:sticky", "write:4:ENOSPC:.vesk-previous:sticky",
        "sync:1:EDQUOT:.vesk-previous"}) {
    SCOPED_TRACE(fault);
    const RunResult r = world_->RestoreFaulty({{"VESK_FILE_FAULT", fault}});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(Lines(r.err), 1) << r.err;
    EXPECT_NE(r.err.find("VESK_KEEP_PREVIOUS=0"), std::string::npos) << r.err;
    ExpectSameTables(LiveSnapshot(*world_), after_first);
    EXPECT_EQ(test_support::ReadFile(Kept("manifest")), manifest);
    for (const auto& e : fs::directory_iterator(Kept())) {
      EXPECT_FALSE(e.path().filename().string().starts_with(".")) << e.path();
    }
  }
}

// Through ODBC: the keep's backup and the undo's restore go through vesk-sqlserver, as
// they would to a real server.
TEST_F(UndoTest, RunThenUndoThroughOdbcPutsEveryLiveTableBack) {
  const Snapshot before = LiveSnapshot(*world_);
  const auto files_before = ReplacedFileDigests(*world_);
  StartServer();
  const RunResult run = world_->Restore(OdbcSettings());
  ASSERT_EQ(run.exit_code, 0) << run.err << server_->Log();
  ASSERT_NE(LiveSnapshot(*world_).items, before.items);
  const RunResult undo = Undo({}, OdbcSettings());
  ASSERT_EQ(undo.exit_code, 0) << undo.err << server_->Log();
  EXPECT_NE(server_->Log().find("logged in to 'master'"), std::string::npos);
  server_.reset();
  ExpectSameTables(LiveSnapshot(*world_), before);
  EXPECT_EQ(ReplacedFileDigests(*world_), files_before);
}

}  // namespace
}  // namespace vesk::proof
