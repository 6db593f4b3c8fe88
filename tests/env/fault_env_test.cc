// The fault-injecting layer itself, and the layer's atomic replace under its faults.

#include "env/fault_env.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "env/os_error.h"
#include "env/snapshot.h"
#include "env/temporary.h"
#include "tests/support/test_support.h"

namespace vesk::env {
namespace {

using test_support::ReadFile;
using test_support::TempDir;
using test_support::WriteFile;

// The errno of the write number `call` (from 1) of the file, 0 when it succeeds.
int WriteError(FaultEnv& env, const std::string& path, int call) {
  // One handle serves all the writes, and the rule's counter lives in the environment, not in this
  // function.
  const std::unique_ptr<File> file = env.Open(path, OpenOptions::ReadWrite());
  int error = 0;
  for (int i = 1; i <= call; ++i) {
    try {
      file->WriteAt(0, "x", 1);
      // Clearing the value after a success makes the result that of the last write alone, whatever
      // earlier writes did.
      error = 0;
    } catch (const OsError& e) {
      error = e.errno_value();
    }
  }
  return error;
}

// The name becomes the suffix of the generated test. The list of errors stays empty for the rule
// without a path, whose check ends before the writes to a.txt.
struct RuleCase {
  const char* name;
  FaultRule rule;
  std::vector<int> errors;  // of writes 1, 2, 3 to "a.txt"
};

class FaultRuleTest : public testing::TestWithParam<RuleCase> {};

TEST_P(FaultRuleTest, FailsTheCallsItNames) {
  const RuleCase& c = GetParam();
  TempDir tmp;
  WriteFile(tmp / "a.txt", "");
  WriteFile(tmp / "b.txt", "");
  FaultEnv env;
  env.Add(c.rule);
  // Writes to another file do not count and do not fail, unless the rule has no path.
  const int other = WriteError(env, tmp / "b.txt", 1);
  EXPECT_EQ(other, c.rule.path_part.empty() && c.rule.nth == 1 ? c.rule.error : 0);
  // The rule without a path has already fired on b.txt, so there is nothing left to check.
  if (c.rule.path_part.empty()) return;
  const std::unique_ptr<File> file = env.Open(tmp / "a.txt", OpenOptions::ReadWrite());
  for (std::size_t i = 0; i < c.errors.size(); ++i) {
    int error = 0;
    try {
      file->WriteAt(i, "x", 1);
    } catch (const OsError& e) {
      error = e.errno_value();
      // The error carries the full path of the file, not the fragment the rule was matched with.
      EXPECT_EQ(e.path(), tmp / "a.txt");
    }
    EXPECT_EQ(error, c.errors[i]) << "write " << i + 1;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rules, FaultRuleTest,
    testing::Values(
        RuleCase{"Once",
                 {.call = FileCall::kWrite, .nth = 2, .path_part = "a.txt", .error = ENOSPC},
                 {0, ENOSPC, 0}},
        RuleCase{"Sticky",
                 {.call = FileCall::kWrite,
                  .nth = 2,
                  .path_part = "a.txt",
                  .error = EIO,
                  .sticky = true},
                 {0, EIO, EIO}},
        RuleCase{"TooLarge",
                 {.call = FileCall::kWrite, .nth = 1, .path_part = "a.txt", .error = EFBIG},
                 {EFBIG, 0, 0}},
        RuleCase{"OtherKind", {.call = FileCall::kSync, .nth = 1, .path_part = "a.txt"}, {0, 0, 0}},
        RuleCase{
            "AnyPath", {.call = FileCall::kWrite, .nth = 1, .path_part = "", .error = EIO}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FaultCrashTest, ACrashKeepsWhatWasFlushedAndLosesTheRest) {
  TempDir tmp;
  const std::string flushed = tmp / "flushed.txt";
  const std::string unflushed = tmp / "unflushed.txt";
  const std::string emptied = tmp / "emptied.txt";
  for (const auto& path : {flushed, unflushed, emptied}) WriteFile(path, "before");
  FaultEnv env;
  // The handles stay open across the crash, so no close can take part in what survives.
  const auto a = env.Open(flushed, OpenOptions::ReadWrite());
  a->WriteAt(0, "AFTER!", 6);
  a->Sync();
  const auto b = env.Open(unflushed, OpenOptions::ReadWrite());
  // Sixteen bytes over six: the crash has to restore the old length as well as the old bytes.
  b->WriteAt(0, "after and longer", 16);
  // Open for writing only: what it held is read back beside it.
  const auto c = env.Open(emptied, {.access = OpenOptions::Access::kWrite, .truncate = true});
  c->WriteAt(0, "new", 3);
  // Only the first file was synced. The third was truncated on opening, and even that must be
  // undone.
  env.Crash();
  EXPECT_EQ(ReadFile(flushed), "AFTER!");
  EXPECT_EQ(ReadFile(unflushed), "before");
  EXPECT_EQ(ReadFile(emptied), "before");
  EXPECT_THROW(b->WriteAt(0, "x", 1), OsError) << "nothing reaches the disk after a crash";
}

// The atomic replace: whatever call fails, the target holds the old content or the new,
// and no temporary stays behind.
TEST(TemporaryFaultTest, AFailedReplaceLeavesTheTargetWholeAndNoTemporary) {
  for (const FileCall call : {FileCall::kWrite, FileCall::kSync, FileCall::kRename}) {
    SCOPED_TRACE(static_cast<int>(call));
    TempDir tmp;
    const std::string target = tmp / "target.txt";
    WriteFile(target, "old content");
    {
      FaultEnv env;
      // The empty path matches any file, so the rule hits the first call of its kind whatever name
      // the temporary has.
      env.Add({.call = call, .nth = 1, .path_part = "", .error = ENOSPC});
      ScopedEnv scoped(env);
      try {
        // Built inside the try block so that the exception destroys it before the folder is
        // counted below.
        Temporary temporary(target, "vesk");
        temporary.file().WriteAt(0, "new content", 11);
        temporary.ReplaceTarget();
        ADD_FAILURE() << "the replace went through";
      } catch (const OsError& e) {
        EXPECT_EQ(e.errno_value(), ENOSPC);
      }
    }
    EXPECT_EQ(ReadFile(target), "old content");
    // One entry is the target itself; a second would be a temporary left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(tmp.path()), {}), 1);
  }
}

TEST(TemporaryFaultTest, ACrashBeforeTheRenameKeepsTheOldFileAndAfterItTheNew) {
  for (const bool crash_at_rename : {true, false}) {
    TempDir tmp;
    const std::string target = tmp / "target.txt";
    WriteFile(target, "old content");
    {
      FaultEnv env;
      // The two crash points lie on either side of the rename: the rename itself, which then does
      // not happen, and the folder flush that follows it.
      env.Add({.call = crash_at_rename ? FileCall::kRename : FileCall::kSyncFolder,
               .nth = 1,
               .path_part = "",
               .crash = true});
      ScopedEnv scoped(env);
      Temporary temporary(target, "vesk");
      temporary.file().WriteAt(0, "new content", 11);
      if (crash_at_rename) {
        EXPECT_THROW(temporary.ReplaceTarget(), OsError);
      } else {
        temporary.ReplaceTarget();  // the folder flush is best effort
      }
    }
    EXPECT_EQ(ReadFile(target), crash_at_rename ? "old content" : "new content");
    // After a crash the temporary's own cleanup no longer reaches the disk. The sweep therefore
    // runs once the faulty layer is out of scope, and must leave only the target.
    RemoveAbandonedTemporaries(tmp.path());
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(tmp.path()), {}), 1);
  }
}

// Each durability flushes what it promises and nothing more: the file before its rename
// for both flushed kinds, the folder after it only for the durable one.
TEST(TemporaryFaultTest, EachDurabilityFlushesWhatItSays) {
  const struct {
    Temporary::Durability durability;
    int file_flushes;
    int folder_flushes;
  } cases[] = {
      {Temporary::Durability::kDurable, 1, 1},
      {Temporary::Durability::kWhole, 1, 0},
      {Temporary::Durability::kUnflushed, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.durability));
    TempDir tmp;
    const std::string target = tmp / "target.txt";
    WriteFile(target, "old content");
    // No rule is added, so this layer fails nothing and merely counts calls. It lives outside the
    // inner block because the counts are read after the temporary is gone.
    FaultEnv env;
    {
      ScopedEnv scoped(env);
      Temporary temporary(target, "vesk");
      temporary.file().WriteAt(0, "new content", 11);
      // The calls differ only in this argument: kWhole syncs the file once but not the folder, and
      // kUnflushed syncs neither, yet the new content is readable in all three cases.
      temporary.ReplaceTarget(c.durability);
    }
    EXPECT_EQ(ReadFile(target), "new content");
    EXPECT_EQ(env.Calls(FileCall::kSync), c.file_flushes);
    EXPECT_EQ(env.Calls(FileCall::kSyncFolder), c.folder_flushes);
  }
}

// A snapshot through a decorated layer is copied by the layer's own reads and writes.
TEST(SnapshotFaultTest, ADiskFullWhileCopyingFailsTheSnapshot) {
  TempDir tmp;
  WriteFile(tmp / "source.bin", std::string(100000, 's'));
  FaultEnv env;
  // Neither source.bin nor copy.bin contains this fragment, so the rule relies on the data being
  // written first under a name that does.
  env.Add({.call = FileCall::kWrite, .nth = 1, .path_part = "snapshot", .error = ENOSPC});
  ScopedEnv scoped(env);
  try {
    TakeSnapshot(tmp / "source.bin", tmp / "copy.bin");
    ADD_FAILURE() << "the snapshot was taken";
  } catch (const OsError& e) {
    EXPECT_EQ(e.errno_value(), ENOSPC);
  }
  // Only the source may remain: neither a copy under the final name nor a partly written file.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(tmp.path()), {}), 1);
}

}  // namespace
}  // namespace vesk::env
