// The keep of a run's previous state on the in-memory file layer: what a set of staged
// files keeps, the space check, the manifest read back whole or not at all, and a keep
// that fails half-way leaving the last kept state as it was.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "app/keep_manifest.h"
#include "app/keep_previous.h"
#include "env/fault_env.h"
#include "env/mem_env.h"
#include "env/os_error.h"
#include "platform/error.h"
#include "platform/posix_platform.h"

namespace vesk::app {
namespace {

constexpr const char* kData = "/data/";
constexpr const char* kStaging = "/root/tmpdb/";
constexpr const char* kKept = "/data/.vesk-previous";

class KeepTest : public testing::Test {
 protected:
  KeepTest() {
    mem_.MakeFolders("/data");
    mem_.MakeFolders("/root/tmpdb");
    mem_.WriteFile("/data/Vesk.mdb", std::string(1000, 'd'));
    mem_.WriteFile("/data/Veskevents.mdb", std::string(300, 'e'));
    mem_.WriteFile("/data/Vesk.mdf", std::string(5000, 'f'));
  }

  void Stage(const std::vector<std::string>& names) {
    for (const std::string& name : names) mem_.WriteFile(kStaging + name, "staged " + name);
  }

  routes::RunContext Context() {
    return routes::RunContext{.platform = platform_,
                              .g_DataPath = kData,
                              .g_SQLDBProvider = "",
                              .data_password = "",
                              .Engine = nullptr,
                              .NewConnection = nullptr,
                              .OpenSequence = nullptr,
                              .ShowFailure = nullptr};
  }

  std::vector<std::string> KeptListing() {
    std::vector<std::string> names = mem_.List(kKept);
    std::sort(names.begin(), names.end());
    return names;
  }

  env::MemEnv mem_;
  env::ScopedEnv scoped_{mem_};
  platform::PosixPlatform platform_;
};

// Only what the staged files will touch; a route whose live file is missing writes
// nothing and keeps nothing; a missing workgroup file is kept as "none".
TEST_F(KeepTest, KeepsOnlyWhatTheStagedFilesTouch) {
  struct Case {
    std::vector<std::string> staged;
    std::vector<std::string> jet_files;
    bool server;
    std::uint64_t bytes;
  };
  mem_.WriteFile("/data/Veskback.mdf", "side");
  const std::vector<Case> cases = {
      {{"Veskevents.mdb"}, {"Veskevents.mdb"}, false, 300},
      {{"Vesk.mdb"}, {"Vesk.mdb"}, true, 6000},
      {{"System.mdw"}, {"System.mdw"}, false, 0},
      {{"Vesk.bak"}, {}, true, 5000},
      {{"Vesk.mdb", "Veskevents.mdb", "System.mdw", "Vesk.bak"},
       {"Vesk.mdb", "Veskevents.mdb", "System.mdw"},
       true,
       6300},
      {{}, {}, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.staged));
    for (const char* name : {"Vesk.mdb", "Veskevents.mdb", "System.mdw", "Vesk.bak"}) {
      try {
        mem_.Remove(std::string(kStaging) + name);
      } catch (const env::OsError&) {
      }
    }
    Stage(c.staged);
    const KeepPlan plan = PlanKeep(platform_, kStaging, kData);
    EXPECT_EQ(plan.staged, c.staged);
    EXPECT_EQ(plan.jet_files, c.jet_files);
    EXPECT_EQ(plan.server, c.server);
    EXPECT_EQ(plan.bytes, c.bytes);
  }
  // Without its live file the events route fails before it writes.
  mem_.Remove("/data/Veskevents.mdb");
  Stage({"Veskevents.mdb"});
  EXPECT_TRUE(PlanKeep(platform_, kStaging, kData).Empty());
}

TEST_F(KeepTest, TooLittleSpaceIsRefusedWithTheSettingThatTurnsKeepingOff) {
  Stage({"Vesk.mdb"});
  const KeepPlan plan = PlanKeep(platform_, kStaging, kData);
  mem_.SetFreeSpace(plan.bytes + (2 << 20));
  EXPECT_NO_THROW(CheckKeepRoom(kData, plan));
  mem_.SetFreeSpace(plan.bytes);
  try {
    CheckKeepRoom(kData, plan);
    FAIL() << "no refusal";
  } catch (const Error& e) {
    EXPECT_EQ(e.Number(), errnum::kDiskFull);
    EXPECT_NE(e.Description().find("VESK_KEEP_PREVIOUS=0"), std::string::npos) << e.Description();
    EXPECT_NE(e.Description().find("nothing was changed"), std::string::npos) << e.Description();
  }
}

TEST_F(KeepTest, AKeepReplacesTheLastOneOnlyWhenWhole) {
  Stage({"Veskevents.mdb", "System.mdw"});
  routes::RunContext ctx = Context();
  Manifest first = KeepPrevious(ctx, PlanKeep(platform_, kStaging, kData));
  PutKeepInForce(ctx, first);
  ASSERT_EQ(first.files.size(), 2u);
  EXPECT_FALSE(first.files[0].absent);
  EXPECT_TRUE(first.files[1].absent) << "there was no workgroup file";
  EXPECT_EQ(mem_.ReadFile(std::string(kKept) + "/" + first.files[0].kept), std::string(300, 'e'));
  EXPECT_EQ(mem_.Stat(kKept)->mode & 0777, 0700u);
  const std::string manifest = mem_.ReadFile(std::string(kKept) + "/manifest");
  const std::vector<std::string> listing = KeptListing();
  // While its run goes on, the keep holds the folder: no other keep may take its place.
  EXPECT_THROW(KeepPrevious(ctx, PlanKeep(platform_, kStaging, kData)), Error);
  EXPECT_EQ(KeptListing(), listing);
  first.hold.reset();

  // The live file changed; the next keep fails at each write it makes: the last state stays.
  mem_.WriteFile("/data/Veskevents.mdb", std::string(400, 'E'));
  for (const env::FileCall call :
       {env::FileCall::kWrite, env::FileCall::kRename, env::FileCall::kSync}) {
    for (int nth = 1; nth <= 2; ++nth) {
      SCOPED_TRACE(testing::Message() << static_cast<int>(call) << " " << nth);
      env::FaultEnv faults(mem_);
      faults.Add({.call = call, .nth = nth, .path_part = ".vesk-previous", .error = ENOSPC});
      const env::ScopedEnv failing(faults);
      EXPECT_THROW(
          {
            Manifest kept = KeepPrevious(ctx, PlanKeep(platform_, kStaging, kData));
            PutKeepInForce(ctx, kept);
          },
          Error);
      EXPECT_EQ(mem_.ReadFile(std::string(kKept) + "/manifest"), manifest);
      EXPECT_EQ(KeptListing(), listing);
    }
  }

  // Made whole but dropped, as by a run that wrote nothing: the last one stays in force.
  DropKeep(ctx, KeepPrevious(ctx, PlanKeep(platform_, kStaging, kData)));
  EXPECT_EQ(mem_.ReadFile(std::string(kKept) + "/manifest"), manifest);
  EXPECT_EQ(KeptListing(), listing);

  // Whole and in force, it takes the last one's place, and the last one's files go.
  Manifest second = KeepPrevious(ctx, PlanKeep(platform_, kStaging, kData));
  PutKeepInForce(ctx, second);
  EXPECT_EQ(mem_.ReadFile(std::string(kKept) + "/" + second.files[0].kept), std::string(400, 'E'));
  EXPECT_EQ(ParseManifest(mem_.ReadFile(std::string(kKept) + "/manifest")).KeptNames(),
            second.KeptNames());
  std::vector<std::string> expected = {"manifest", second.files[0].kept};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(KeptListing(), expected);
}

TEST_F(KeepTest, TheRunsEndIsRecordedForUndoToCompare) {
  Stage({"Veskevents.mdb"});
  routes::RunContext ctx = Context();
  Manifest kept = KeepPrevious(ctx, PlanKeep(platform_, kStaging, kData));
  PutKeepInForce(ctx, kept);
  mem_.WriteFile("/data/Veskevents.mdb", "refilled");
  RecordAfterRun(ctx, kept);
  const Manifest read = ParseManifest(mem_.ReadFile(std::string(kKept) + "/manifest"));
  ASSERT_TRUE(read.ended);
  ASSERT_EQ(read.after.size(), 1u);
  EXPECT_EQ(read.after[0], StateOf("/data/Veskevents.mdb", "Veskevents.mdb"));
  EXPECT_EQ(read.after[0].size, 8u);
  EXPECT_EQ(read.after[0].xxh128.size(), 32u);
  EXPECT_EQ(read.staged, std::vector<std::string>{"Veskevents.mdb"});
}

// What undo compares: a file is still as recorded only with the same size, time and
// content; a change that keeps the size and puts the time back is caught by the content.
TEST_F(KeepTest, AFileIsStillAsRecordedOnlyWithTheSameContent) {
  const FileState recorded = StateOf("/data/Veskevents.mdb", "Veskevents.mdb");
  EXPECT_TRUE(StillAs("/data/Veskevents.mdb", recorded));
  EXPECT_TRUE(StillAs("/data/none.mdb", StateOf("/data/none.mdb", "none.mdb")));

  const auto rewrite = [&](const std::string& content) {
    mem_.WriteFile("/data/Veskevents.mdb", content);
    const std::unique_ptr<env::File> file =
        env::CurrentEnv().Open("/data/Veskevents.mdb", env::OpenOptions::ReadWrite());
    file->SetModified({recorded.modified_ns / 1000000000, recorded.modified_ns % 1000000000});
  };
  rewrite(std::string(299, 'e') + "x");
  EXPECT_FALSE(StillAs("/data/Veskevents.mdb", recorded));
  rewrite(std::string(301, 'e'));
  EXPECT_FALSE(StillAs("/data/Veskevents.mdb", recorded));
  rewrite(std::string(300, 'e'));
  EXPECT_TRUE(StillAs("/data/Veskevents.mdb", recorded));
  mem_.Remove("/data/Veskevents.mdb");
  EXPECT_FALSE(StillAs("/data/Veskevents.mdb", recorded));
}

// A manifest is read whole or refused: cut short, a line of another kind, a name that
// leaves the keep folder.
TEST(ManifestTest, ADamagedManifestIsRefusedWhole) {
  Manifest m;
  m.time = "2026-01-02T03:04:05Z";
  m.staged = {"Vesk.mdb"};
  m.files = {{"Vesk.mdb", false, "g.Vesk.mdb", 12}, {"System.mdw", true, "", 0}};
  m.server_backup = "g.Vesk.bak";
  m.ended = true;
  m.after = {{"Vesk.mdb", false, 10, 123456789, std::string(32, 'a')},
             {"System.mdw", true, 0, 0, ""}};
  const std::string text = ManifestText(m);
  const Manifest back = ParseManifest(text);
  EXPECT_EQ(ManifestText(back), text);
  EXPECT_FALSE(back.server_backup_size.has_value());

  const std::vector<std::string> damaged = {
      "",
      text.substr(0, text.size() - 4),
      text + "file X y 1\n",
      "vesk-previous 2\n" + text.substr(text.find('\n') + 1),
      "vesk-previous 1\nfile Vesk.mdb ../../etc/passwd 1\nend\n",
      "vesk-previous 1\nfile Vesk.mdb g.Vesk.mdb 12x\nend\n",
      "vesk-previous 1\nserver g.Vesk.bak\nend\n",
      "vesk-previous 1\nmystery\nend\n",
  };
  for (const std::string& t : damaged) {
    SCOPED_TRACE(t);
    EXPECT_THROW(ParseManifest(t), Error);
  }
}

}  // namespace
}  // namespace vesk::app
