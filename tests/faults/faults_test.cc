// Faults that users meet, over the complete world: a disk that fills during the
// workgroup copy and during the restore, a live database that another process holds for
// longer than the command timeout, and log files in use. Each ends the run with one clear
// message and exit status 1 (a log file that cannot be deleted is passed over silently, as
// the run sequence requires), loses nothing, and a run after the fault has gone completes
// the restore.

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "tests/platform/platform_test_util.h"
#include "tests/proof_support/snapshot.h"
#include "tests/proof_support/world.h"
#include "tests/proof_support/world_suite.h"
#include "tests/support/database_holder.h"

namespace vesk::proof {
namespace {

namespace fs = std::filesystem;
using platform::testing_util::LockHolder;
using platform::testing_util::LockKind;
using test_support::DatabaseHolder;

struct FaultCase {
  std::string name;
  // Staged files left out of this case.
  std::vector<std::string> unstaged;
  // Sets the fault up; what it returns holds it until the faulty run has ended.
  std::function<std::shared_ptr<void>(const World&)> make_fault;
  std::map<std::string, std::string> env;  // settings of the faulty run
  bool fails;                              // exit 1 with one message, or a silent run
  std::string message;                     // a part of the message
  // The state the run must leave: with every file staged, the state after that many
  // routes; else 0 for untouched and 1 for done. -1 for any consistent state.
  int state;
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

// A staged workgroup file larger than a file may grow in the faulty run.
std::shared_ptr<void> BigWorkgroupFile(const World& world) {
  std::string bytes(4 << 20, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7919 >> 3);
  test_support::WriteFile(world.Staged("System.mdw"), bytes);
  return nullptr;
}

std::shared_ptr<void> HoldDatabase(const World& world, const std::string& file) {
  auto holder = std::make_shared<DatabaseHolder>(world.Data(file));
  if (!holder->held()) throw std::runtime_error("could not hold " + file);
  return holder;
}

std::shared_ptr<void> LockFile(const World& world, const std::string& file, LockKind kind) {
  auto holder = std::make_shared<LockHolder>(world.Data(file), kind);
  if (!holder->locked()) throw std::runtime_error("could not lock " + file);
  return holder;
}

const std::vector<std::string> kAllButBackup = {"Vesk.mdb", "Veskevents.mdb", "System.mdw"};

std::vector<FaultCase> Cases() {
  return {
      {"DiskFullDuringTheWorkgroupCopy",
       {},
       BigWorkgroupFile,
       {{"VESK_FILE_SIZE_LIMIT", std::to_string(2 << 20)}},
       true,
       "Disk full",
       // The Jet routes are done; the workgroup file is the old one; no restore.
       2},
      {"DiskFullDuringTheRestore",
       kAllButBackup,
       nullptr,
       // Smaller than the side database the backup holds, larger than anything the run
       // writes before it (the kept previous state apart, which this case leaves out: the
       // limit would stop the keep first).
       {{"VESK_FILE_SIZE_LIMIT", std::to_string(20 << 10)}, {"VESK_KEEP_PREVIOUS", "0"}},
       true,
       "File too large",
       0},
      {"LiveServerDatabaseHeldDuringTheJetBackupRoute",
       {},
       [](const World& w) { return HoldDatabase(w, "Vesk.mdf"); },
       {{"VESK_COMMAND_TIMEOUT", "1"}},
       true,
       "timeout",
       -1},
      {"LiveServerDatabaseHeldDuringTheRestoreRoute",
       kAllButBackup,
       [](const World& w) { return HoldDatabase(w, "Vesk.mdf"); },
       {{"VESK_COMMAND_TIMEOUT", "1"}},
       true,
       "timeout",
       -1},
      {"SideDatabaseHeldDuringTheRestore",
       kAllButBackup,
       [](const World& w) { return HoldDatabase(w, "Veskback.mdf"); },
       {{"VESK_COMMAND_TIMEOUT", "1"}},
       true,
       "in use",
       0},
      {"LiveJetDatabaseHeld",
       {},
       [](const World& w) { return HoldDatabase(w, "Vesk.mdb"); },
       {},
       true,
       "locked",
       0},
      {"LiveEventsDatabaseHeld",
       {},
       [](const World& w) { return HoldDatabase(w, "Veskevents.mdb"); },
       {},
       true,
       "locked",
       1},
      {"WorkgroupFileInUse",
       {},
       [](const World& w) { return LockFile(w, "System.mdw", LockKind::kPosixWrite); },
       {},
       true,
       "System.mdw",
       2},
      // The first stale log file in use: none of them is deleted, silently, and the run
      // goes on to its end.
      {"FirstLogFileInUse",
       {},
       [](const World& w) { return LockFile(w, "Vesk_log.ldf", LockKind::kPosixWrite); },
       {},
       false,
       "",
       4},
      // The side database's log file in use: it is not deleted, and the restore, which
      // must replace it, refuses to.
      {"SideLogFileInUse",
       kAllButBackup,
       [](const World& w) { return LockFile(w, "Veskback_log.ldf", LockKind::kFlockExclusive); },
       {},
       true,
       "Veskback_log.ldf",
       0},
      // A commit that fails (the disk filling as the journal is written out): the table
      // being refilled keeps its rows, the ones before stay refilled.
      {"CommitOfAJetRefillFails",
       {},
       nullptr,
       {{"VESK_FAIL_AT", "dao.CommitTrans:2:61:Disk full"}},
       true,
       "Disk full",
       -1},
      {"CommitOfAServerRefillFails",
       {},
       nullptr,
       {{"VESK_FAIL_AT", "ado.CommitTrans:2:61:Disk full"}},
       true,
       "Disk full",
       -1},
      // The disk fills, or fails, inside each engine's own I/O: SQLite's writes to the
      // live Jet file and to the live server database, through the file layer.
      {"DiskFullInTheJetEngine",
       {},
       nullptr,
       {{"VESK_FILE_FAULT", "write:1:ENOSPC:/Vesk.mdb:sticky"}},
       true,
       "Not enough space on disk",
       -1},
      {"IoErrorInTheJetEngine",
       {},
       nullptr,
       {{"VESK_FILE_FAULT", "write:3:EIO:/Veskevents.mdb"}},
       true,
       "input/output error",
       -1},
      {"DiskFullInTheServerEngine",
       {},
       nullptr,
       {{"VESK_FILE_FAULT", "write:1:ENOSPC:/Vesk.mdf:sticky"}},
       true,
       "full",
       -1},
      {"IoErrorInTheServerEngine",
       {},
       nullptr,
       {{"VESK_FILE_FAULT", "write:3:EIO:/Vesk.mdf"}},
       true,
       "I/O",
       -1},
      // A staged file that cannot be read (EACCES) is named as the one at fault, not the
      // data folder its snapshot would have gone to.
      {"StagedEventsBackupUnreadable",
       {},
       nullptr,
       {{"VESK_FILE_FAULT", "open:1:13:tmpdb/Veskevents.mdb:sticky"}},
       true,
       "Veskevents.mdb': Permission denied.",
       1},
      {"DiskFullInTheRestore",
       kAllButBackup,
       nullptr,
       {{"VESK_FILE_FAULT", "write:1:ENOSPC:.restore-:sticky"}},
       true,
       "No space left on device",
       0},
  };
}

class FaultsTest : public WorldSuite<FaultsTest, testing::TestWithParam<FaultCase>> {
 protected:
};

// The world with the case's staging, fault-free: before a run and after an undisturbed
// one. With every file staged, the states after each route lie between.
std::vector<Snapshot> StatesFor(const World& world, const FaultCase& c,
                                const std::vector<Snapshot>& route_states) {
  if (c.unstaged.empty()) return route_states;
  world.Reset();
  for (const auto& name : c.unstaged) fs::remove(world.Staged(name));
  std::vector<Snapshot> states{LiveSnapshot(world)};
  const auto r = world.Restore();
  if (r.exit_code != 0) throw std::runtime_error("an undisturbed run failed: " + r.err);
  states.push_back(LiveSnapshot(world));
  return states;
}

TEST_P(FaultsTest, OneMessageNothingLostAndTheNextRunCompletes) {
  const FaultCase& c = GetParam();
  const std::vector<Snapshot> states = StatesFor(*world_, c, states_);
  world_->Reset();
  for (const auto& name : c.unstaged) fs::remove(world_->Staged(name));
  std::shared_ptr<void> fault = c.make_fault ? c.make_fault(*world_) : nullptr;
  std::map<std::string, std::string> staged;
  for (const auto& name : kStagedFiles) {
    if (fs::exists(world_->Staged(name)))
      staged[name] = test_support::ReadFile(world_->Staged(name));
  }

  const auto r = world_->RestoreFaulty(c.env);
  fault.reset();

  EXPECT_EQ(r.out, "");
  if (c.fails) {
    EXPECT_EQ(r.exit_code, 1);
    // One line: the message box's text.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_TRUE(r.err.starts_with("vesk-restore: ")) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  } else {
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
  }

  // The workgroup file of the world is not the one this case may have staged.
  const auto off = [](const Snapshot& now, const Snapshot& expected) {
    auto names = NeitherOf(now, expected, expected);
    std::erase(names, "System.mdw");
    return names;
  };
  const Snapshot after = LiveSnapshot(*world_);
  EXPECT_TRUE(after.damaged.empty());
  if (c.state < 0) {
    EXPECT_EQ(Inconsistent(after, states), std::vector<std::string>{});
  } else {
    EXPECT_EQ(off(after, states[c.state]), std::vector<std::string>{});
  }
  // The workgroup file is replaced only by the route that copies it, and then whole.
  if (c.state >= 0 && c.state < 3) {
    EXPECT_EQ(after.items.at("System.mdw"), states[0].items.at("System.mdw"));
  }
  // Nothing beside the live files: no temporary copy, no half-written file.
  for (const auto& entry : fs::directory_iterator(world_->Data())) {
    const std::string name = entry.path().filename().string();
    if (name == ".vesk-previous") continue;  // the kept state, which a run makes on purpose
    EXPECT_FALSE(name.starts_with(".") || name.find(".restore-") != std::string::npos)
        << "left behind: " << name;
  }
  for (const auto& [name, bytes] : staged) {
    EXPECT_EQ(test_support::ReadFile(world_->Staged(name)), bytes) << name << " changed";
  }

  // With the fault gone, the restore completes.
  const auto again = world_->Restore();
  EXPECT_EQ(again.exit_code, 0) << again.err;
  EXPECT_EQ(off(LiveSnapshot(*world_), states.back()), std::vector<std::string>{});
  if (staged.count("System.mdw")) {
    EXPECT_EQ(test_support::ReadFile(world_->Data("System.mdw")), staged["System.mdw"]);
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultsTest, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<FaultCase>& info) {
                           return info.param.name;
                         });

// A small file system of its own (tmpfs), mounted for the test's lifetime; needs the
// right to mount, which a test machine may not grant.
class SmallFileSystem {
 public:
  explicit SmallFileSystem(const std::string& size) {
    std::string pattern = (fs::temp_directory_path() / "vesk-small-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return;
    path_ = pattern;
    mounted_ =
        mount("tmpfs", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, ("size=" + size).c_str()) == 0;
  }
  ~SmallFileSystem() {
    if (mounted_) umount2(path_.c_str(), MNT_DETACH);
    if (!path_.empty()) rmdir(path_.c_str());
  }
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& path() const { return path_; }
  std::uintmax_t Available() const {
    struct statvfs st {};
    statvfs(path_.c_str(), &st);
    return static_cast<std::uintmax_t>(st.f_bavail) * st.f_frsize;
  }

 private:
  std::string path_;
  bool mounted_ = false;
};

// A run on a disk that filled: it completed, or it stopped with one message (1 is
// returned then); either way the world is consistent and nothing is left beside the live
// files. With room again (`make_room`), the next run completes.
int CheckRunOnAFullDisk(World& world, const std::vector<Snapshot>& states,
                        const test_support::RunResult& r, const std::function<void()>& make_room) {
  if (r.exit_code != 0) {
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
  const Snapshot now = LiveSnapshot(world);
  EXPECT_TRUE(now.damaged.empty());
  EXPECT_EQ(Inconsistent(now, states), std::vector<std::string>{}) << r.err;
  for (const auto& entry : fs::directory_iterator(world.Data())) {
    const std::string name = entry.path().filename().string();
    if (name == ".vesk-previous") continue;  // the kept state, which a run makes on purpose
    EXPECT_FALSE(name.starts_with(".") || name.find(".restore-") != std::string::npos)
        << "left behind: " << name;
  }
  make_room();
  const auto again = world.Restore();
  EXPECT_EQ(again.exit_code, 0) << again.err;
  EXPECT_EQ(NeitherOf(LiveSnapshot(world), states.back(), states.back()),
            std::vector<std::string>{});
  return r.exit_code != 0 ? 1 : 0;
}

// A disk that fills at some point of the run, wherever that is: in a Jet refill, in the
// server's row copy, in the workgroup copy, in the restore or in the side copy. Each
// run either completes or stops with one message and a consistent world; with room
// again, the next run completes.
TEST(DiskFullTest, WhereverTheDiskFillsTheWorldStaysConsistent) {
  SmallFileSystem disk("16m");
  if (!disk.mounted()) GTEST_SKIP() << "no right to mount a small file system here";
  WorldOptions options;
  options.base = disk.path();
  World world(options);
  const std::vector<Snapshot> states = RouteStates(world);
  const std::string filler = disk.path() + "/filler";
  int failed = 0;
  // From no room at all to enough for the whole run, a page of 4 KiB at a time.
  for (std::uintmax_t room = 0; room <= (64u << 10); room += 4u << 10) {
    SCOPED_TRACE(std::to_string(room >> 10) + " KiB free");
    world.Reset();
    {
      const std::uintmax_t available = disk.Available();
      std::ofstream out(filler, std::ios::binary);
      const std::string block(1 << 16, 'f');
      for (std::uintmax_t n = 0; n + room < available; n += block.size()) {
        out.write(block.data(), static_cast<std::streamsize>(
                                    std::min<std::uintmax_t>(block.size(), available - room - n)));
      }
    }
    const auto r = world.Restore();
    failed += CheckRunOnAFullDisk(world, states, r, [&filler] { fs::remove(filler); });
    if (HasFailure()) break;
  }
  // The smallest rooms must have stopped the run, or the test proved nothing.
  EXPECT_GT(failed, 2);
}

// The same without mounting anything: the disk of the file layer fills at the N-th write
// of the run, wherever that falls (a Jet refill, the server's row copy, the workgroup
// copy, the restore, the side copy, SQLite's journals), and stays full.
TEST(DiskFullTest, WhereverTheFileLayersDiskFillsTheWorldStaysConsistent) {
  World world(WorldOptions{});
  const std::vector<Snapshot> states = RouteStates(world);
  int failed = 0;
  bool completed = false;
  for (long nth = 1; !completed; nth = nth * 5 / 2 + 1) {
    SCOPED_TRACE("full from write " + std::to_string(nth));
    world.Reset();
    const auto r = world.RestoreFaulty(
        {{"VESK_FILE_FAULT", "write:" + std::to_string(nth) + ":ENOSPC::sticky"}});
    completed = r.exit_code == 0;
    failed += CheckRunOnAFullDisk(world, states, r, [] {});
    if (HasFailure()) break;
  }
  EXPECT_GT(failed, 2) << "the disk never filled where it matters";
}

}  // namespace
}  // namespace vesk::proof
