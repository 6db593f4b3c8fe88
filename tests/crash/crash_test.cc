// A run of vesk-restore killed with SIGKILL, at chosen calls and at random moments, over
// the complete world: afterwards every table holds all of its old rows or all of its new
// ones, every SQLite file passes its integrity check, the instance catalogue opens, and a
// second, undisturbed run completes the restore.
//
// "Old or new" is checked against the states an undisturbed run passes through: the
// world as built (S0), then after each of the four routes (S1..S4), each found by a run
// with only the first routes' files staged. The routes run in order, so a killed run
// must leave the world between two neighbouring states: each item as in S[k] or as in
// S[k+1], for one k.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "tests/proof_support/snapshot.h"
#include "tests/proof_support/world.h"
#include "tests/proof_support/world_suite.h"

extern char** environ;

namespace vesk::proof {
namespace {

namespace fs = std::filesystem;

// Calls whose completion matters most: a kill right after them leaves work done but the
// run not finished.
bool WorthKillingAfter(const std::string& point) {
  return point.find("Commit") != std::string::npos || point.find("Execute") != std::string::npos ||
         point == "platform.CopyFile";
}

bool PerRow(const std::string& point) {
  return point.ends_with("MoveNext") || point == "ado.AddNew" || point == "ado.Update";
}

struct Kill {
  std::string point;
  long n;
  bool after;
  std::string Text() const { return point + ":" + std::to_string(n) + (after ? ":after" : ""); }
};

class CrashTest : public WorldSuite<CrashTest> {
 protected:
  static void SetUpTestSuite() {
    WorldSuite::SetUpTestSuite();
    world_->Reset();
    const std::string trace = world_->Root() + "/../trace";
    const auto start = std::chrono::steady_clock::now();
    const auto r = world_->RestoreFaulty({{"VESK_TRACE_POINTS", trace}});
    run_time_ = std::chrono::steady_clock::now() - start;
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::istringstream lines(test_support::ReadFile(trace));
    for (std::string line; std::getline(lines, line);) {
      if (counts_.find(line) == counts_.end()) order_.push_back(line);
      ++counts_[line];
    }
    for (const auto& name : kStagedFiles)
      staged_[name] = test_support::ReadFile(world_->Staged(name));
  }
  // Everything a killed run may leave behind, checked before the next run touches it.
  static void CheckKilledWorld(const std::string& what) {
    SCOPED_TRACE(what);
    const Snapshot now = LiveSnapshot(*world_);
    EXPECT_TRUE(now.damaged.empty())
        << now.damaged.begin()->first << ": " << now.damaged.begin()->second;
    const Snapshot catalogue = TakeSnapshot({world_->Instances() + "/QUIRNA"});
    EXPECT_TRUE(catalogue.damaged.empty()) << "the instance catalogue is damaged";

    const auto best = Inconsistent(now, states_);
    std::string list;
    for (const auto& item : best) list += " " + item;
    EXPECT_TRUE(best.empty()) << "neither old nor new:" << list;

    // The catalogue opens and finds the side database, whichever state the restore left
    // it in (the next run shows that the live one opens too).
    EXPECT_NO_THROW(
        world_->Veskdb({"sql", "-d", "Veskback", "-Q", "SELECT COUNT(*) FROM accounts"}));
  }

  static void CheckSecondRun(const std::string& what) {
    SCOPED_TRACE(what);
    const auto r = world_->Restore();
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const Snapshot now = LiveSnapshot(*world_);
    EXPECT_TRUE(now.damaged.empty());
    EXPECT_EQ(NeitherOf(now, states_.back(), states_.back()), std::vector<std::string>{});
    for (const auto& [name, bytes] : staged_) {
      EXPECT_EQ(test_support::ReadFile(world_->Staged(name)), bytes) << name << " changed";
    }
    // What a killed restore left beside its files is gone once a restore has completed.
    for (const auto& entry : fs::directory_iterator(world_->Data())) {
      EXPECT_EQ(entry.path().filename().string().find(".restore-"), std::string::npos)
          << "left behind: " << entry.path().filename();
    }
  }

  static std::map<std::string, long> counts_;
  static std::vector<std::string> order_;  // point names in the order first met
  static std::chrono::steady_clock::duration run_time_;
  static std::map<std::string, std::string> staged_;
};

std::map<std::string, long> CrashTest::counts_;
std::vector<std::string> CrashTest::order_;
std::chrono::steady_clock::duration CrashTest::run_time_{};
std::map<std::string, std::string> CrashTest::staged_;

TEST_F(CrashTest, TheStatesDifferRouteByRoute) {
  // Each route changes something, or the check above would prove nothing about it.
  for (std::size_t k = 0; k + 1 < states_.size(); ++k) {
    EXPECT_FALSE(NeitherOf(states_[k + 1], states_[k], states_[k]).empty()) << "route " << k + 1;
  }
  // The points cover every kind of work the run does.
  for (const char* point :
       {"platform.DeleteFile", "dao.OpenDatabase", "dao.Execute DELETE", "dao.Execute INSERT",
        "dao.CommitTrans", "ado.Execute TRUNCATE", "ado.Update", "ado.CommitTrans",
        "platform.CopyFile", "ado.Execute RESTORE", "ado.Execute INSERT"}) {
    EXPECT_GT(counts_[point], 0) << point;
  }
}

TEST_F(CrashTest, KilledAtChosenCalls) {
  std::vector<Kill> kills;
  for (const auto& point : order_) {
    const long count = counts_[point];
    kills.push_back({point, 1, false});
    // Half-way through a table's rows.
    if (count > 2 && PerRow(point)) kills.push_back({point, count / 2, false});
    if (count > 1) kills.push_back({point, count, false});
    if (WorthKillingAfter(point)) kills.push_back({point, count, true});
  }
  for (const Kill& kill : kills) {
    world_->Reset();
    const auto r = world_->RestoreFaulty({{"VESK_KILL_AT", kill.Text()}});
    ASSERT_EQ(r.exit_code, 128 + SIGKILL) << kill.Text() << " was not reached: " << r.err;
    CheckKilledWorld("killed at " + kill.Text());
    CheckSecondRun("second run after " + kill.Text());
    if (HasFailure()) break;  // one broken state tells the story
  }
}

// A power loss inside each engine's own I/O: at a write of SQLite to a live file, or of
// the restore to the side database's new image, every write not yet flushed is lost and
// the process ends. The journals put each table back, the old side database stays, and
// the next run completes.
TEST_F(CrashTest, PowerLostAtAWriteOfEitherEngine) {
  for (const char* file :
       {"/Vesk.mdb", "/Veskevents.mdb", "/Vesk.mdf", "/.Veskback.mdf.restore-"}) {
    int reached = 0;
    for (const int nth : {1, 4, 16, 64}) {
      const std::string crash = "write:" + std::to_string(nth) + ":" + file;
      world_->Reset();
      const auto r = world_->RestoreFaulty({{"VESK_FILE_CRASH", crash}});
      if (r.exit_code == 0) break;  // the run writes that file less often
      ASSERT_EQ(r.exit_code, 128 + SIGKILL) << crash << ": " << r.err;
      ++reached;
      CheckKilledWorld("power lost at " + crash);
      CheckSecondRun("second run after " + crash);
      if (HasFailure()) return;
    }
    EXPECT_GT(reached, 0) << "no write to " << file;
  }
}

// Starts vesk-restore and kills it after `delay`; false when it had ended by itself.
bool RunAndKill(const World& world, std::chrono::microseconds delay) {
  std::vector<std::string> env_strings;
  std::map<std::string, std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const auto eq = entry.find('=');
    env[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (const auto& [key, value] : world.Env()) {
    if (value.empty()) {
      env.erase(key);
    } else {
      env[key] = value;
    }
  }
  for (const auto& [key, value] : env) env_strings.push_back(key + "=" + value);
  std::vector<char*> envp;
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::string binary = test_support::VeskRestoreBinary();
  std::string data = world.Data();
  char* argv[] = {binary.data(), data.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start vesk-restore");
  std::this_thread::sleep_for(delay);
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFSIGNALED(status);
}

TEST_F(CrashTest, KilledAtRandomMoments) {
  const unsigned seed = testing::UnitTest::GetInstance()->random_seed() + 20240611u;
  std::mt19937 random(seed);
  const auto span = std::chrono::duration_cast<std::chrono::microseconds>(run_time_);
  std::uniform_int_distribution<long> at(0, span.count());
  int killed = 0;
  for (int i = 0; i < 10; ++i) {
    const std::chrono::microseconds delay(at(random));
    world_->Reset();
    const std::string what =
        "seed " + std::to_string(seed) + ", killed after " + std::to_string(delay.count()) + " us";
    killed += RunAndKill(*world_, delay);
    CheckKilledWorld(what);
    CheckSecondRun(what);
    if (HasFailure()) break;
  }
  RecordProperty("killed", killed);
}

}  // namespace
}  // namespace vesk::proof
