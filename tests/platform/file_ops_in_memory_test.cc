// The platform's copy and delete on the in-memory file layer: a failure or a crash at each
// step of the atomic replace, and files that another holder keeps in use, without a second
// process or a small disk.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "env/fault_env.h"
#include "env/mem_env.h"
#include "platform/error.h"
#include "platform/posix_platform.h"
#include "tests/platform/platform_test_util.h"

namespace vesk::platform {
namespace {

using testing_util::ErrorNumberOf;

// Sorted, so that the comparisons don't depend on the order in which List gives the names.
std::vector<std::string> Listing(env::Env& env, const std::string& folder) {
  std::vector<std::string> names = env.List(folder);
  std::sort(names.begin(), names.end());
  return names;
}

// The files are written straight into mem_, before a test puts any environment in force. The tests
// also check the outcome through mem_, so an injected fault can't disturb the set-up or the
// checks.
class InMemoryFileOpsTest : public testing::Test {
 protected:
  InMemoryFileOpsTest() {
    mem_.MakeFolders("/data");
    mem_.WriteFile("/data/src", "new workgroup");
    // The mode is given explicitly so that a test can tell whether the old file's permissions
    // survive.
    mem_.WriteFile("/data/dst", "old workgroup", 0640);
  }

  env::MemEnv mem_;
};

// One failing call in the copy: the first `call` on a path containing `path_part` fails with
// `error`, and the platform must turn that into `number`.
struct StepFault {
  const char* name;
  env::FileCall call;
  const char* path_part;  // ".dst.vesk-": the temporary; "dst" also the destination
  int error;
  long number;  // the platform's error
};

void PrintTo(const StepFault& c, std::ostream* os) { *os << c.name; }

class CopyFileStepFaultTest : public InMemoryFileOpsTest,
                              public testing::WithParamInterface<StepFault> {};

TEST_P(CopyFileStepFaultTest, FailsWithOneNumberAndLeavesTheOldFileWholeAndNoTemporary) {
  const StepFault& c = GetParam();
  env::FaultEnv faults(mem_);
  faults.Add({.call = c.call, .nth = 1, .path_part = c.path_part, .error = c.error});
  // PosixPlatform is given no environment; it works on the one that ScopedEnv puts in force.
  // `scoped` is declared after `faults`, so it is destroyed first and the fault layer outlives its
  // use.
  const env::ScopedEnv scoped(faults);

  EXPECT_EQ(ErrorNumberOf([] { PosixPlatform().CopyFile("/data/src", "/data/dst"); }), c.number);

  EXPECT_EQ(mem_.ReadFile("/data/dst"), "old workgroup");
  EXPECT_EQ(mem_.Stat("/data/dst")->mode, 0640u);
  // The exact listing shows that the copy removed its temporary after the failure, since any
  // leftover would be a third name.
  EXPECT_EQ(Listing(mem_, "/data"), (std::vector<std::string>{"dst", "src"}));
}

// Different causes share a number: ENOSPC and EFBIG both become kDiskFull, while EIO becomes
// kPathFileAccess whether it strikes the open, the flush or the rename.
INSTANTIATE_TEST_SUITE_P(Steps, CopyFileStepFaultTest,
                         testing::Values(StepFault{"MakingTheTemporary", env::FileCall::kOpen,
                                                   ".dst.vesk-", EIO, errnum::kPathFileAccess},
                                         StepFault{"DiskFullInTheCopy", env::FileCall::kWrite,
                                                   ".dst.vesk-", ENOSPC, errnum::kDiskFull},
                                         StepFault{"FileTooLargeInTheCopy", env::FileCall::kWrite,
                                                   ".dst.vesk-", EFBIG, errnum::kDiskFull},
                                         StepFault{"FlushingTheTemporary", env::FileCall::kSync,
                                                   ".dst.vesk-", EIO, errnum::kPathFileAccess},
                                         StepFault{"RenamingItIntoPlace", env::FileCall::kRename,
                                                   "dst", EIO, errnum::kPathFileAccess}),
                         [](const testing::TestParamInfo<StepFault>& info) {
                           return info.param.name;
                         });

// One point at which the machine stops. Unlike a StepFault it expects no error number, only the
// content that survives.
struct CrashStep {
  const char* name;
  env::FileCall call;
  const char* path_part;
  const char* kept;  // what the destination holds after the crash
};

void PrintTo(const CrashStep& c, std::ostream* os) { *os << c.name; }

class CopyFileCrashTest : public InMemoryFileOpsTest,
                          public testing::WithParamInterface<CrashStep> {};

// The machine stops at a step of the copy: what was not flushed is lost. The destination
// is the old file or the new one, never a mix, and the next run's clean-up removes the
// temporary the stopped one left.
TEST_P(CopyFileCrashTest, LeavesTheOldOrTheNewFileAndTheNextRunClearsTheRest) {
  const CrashStep& c = GetParam();
  {
    // The block ends the stopped run: the fault layer goes away with it, and mem_ keeps what the
    // crash left.
    env::FaultEnv faults(mem_);
    faults.Add({.call = c.call, .nth = 1, .path_part = c.path_part, .crash = true});
    const env::ScopedEnv scoped(faults);
    // Whatever the copy reports, the machine is gone: only what it left counts.
    ErrorNumberOf([] { PosixPlatform().CopyFile("/data/src", "/data/dst"); });
    // In the AfterTheRename case a copy that ran to its end would also leave "new workgroup", so
    // without this check a step that was never reached would pass unnoticed.
    ASSERT_TRUE(faults.crashed());
  }

  EXPECT_EQ(mem_.ReadFile("/data/dst"), c.kept);
  const env::ScopedEnv next_run(mem_);
  // A crashed copy can't tidy up after itself, so this call is what brings the folder back to its
  // two files.
  PosixPlatform().ClearAbandonedTemporaries("/data");
  EXPECT_EQ(Listing(mem_, "/data"), (std::vector<std::string>{"dst", "src"}));
}

// The part "dst" also occurs in the temporary's name, ".dst.vesk-", so it catches the write and
// the flush made there. A crash at the rename itself keeps the old file; once the rename is done
// and only the folder's flush remains, the new one is in place.
INSTANTIATE_TEST_SUITE_P(
    Steps, CopyFileCrashTest,
    testing::Values(CrashStep{"InTheCopy", env::FileCall::kWrite, "dst", "old workgroup"},
                    CrashStep{"AtTheFlush", env::FileCall::kSync, "dst", "old workgroup"},
                    CrashStep{"AtTheRename", env::FileCall::kRename, "dst", "old workgroup"},
                    CrashStep{"AfterTheRename", env::FileCall::kSyncFolder, "/data",
                              "new workgroup"}),
    [](const testing::TestParamInfo<CrashStep>& info) { return info.param.name; });

struct Holder {
  const char* name;
  // Makes the destination in use; the returned file keeps it so while it lives.
  std::function<std::unique_ptr<env::File>(env::MemEnv&)> hold;
};

void PrintTo(const Holder& c, std::ostream* os) { *os << c.name; }

class InUseTest : public InMemoryFileOpsTest, public testing::WithParamInterface<Holder> {};

TEST_P(InUseTest, CopyAndDeleteRefuseAFileInUseAndGoAheadOnceItIsFree) {
  const env::ScopedEnv scoped(mem_);
  {
    // A holder works in one of two ways: through the returned file, which lets go when `held` is
    // destroyed at the end of the block, or through a mark in mem_, which has to be cleared by
    // hand.
    const std::unique_ptr<env::File> held = GetParam().hold(mem_);
    EXPECT_EQ(ErrorNumberOf([] { PosixPlatform().CopyFile("/data/src", "/data/dst"); }),
              errnum::kPermissionDenied);
    EXPECT_EQ(ErrorNumberOf([] { PosixPlatform().DeleteFile("/data/dst"); }),
              errnum::kPermissionDenied);
    EXPECT_EQ(mem_.ReadFile("/data/dst"), "old workgroup");
    EXPECT_EQ(Listing(mem_, "/data"), (std::vector<std::string>{"dst", "src"}));
    // Done for both holders; the one that locks through its file never set the mark.
    mem_.SetRecordLockedElsewhere("/data/dst", false);
  }
  // The same calls that were refused now succeed, so the refusals came from the holder and not
  // from the files themselves.
  PosixPlatform().CopyFile("/data/src", "/data/dst");
  EXPECT_EQ(mem_.ReadFile("/data/dst"), "new workgroup");
  PosixPlatform().DeleteFile("/data/dst");
  EXPECT_FALSE(mem_.Stat("/data/dst"));
}

INSTANTIATE_TEST_SUITE_P(Holders, InUseTest,
                         testing::Values(Holder{"FlockOfAnotherOpening",
                                                [](env::MemEnv& mem) {
                                                  // A flock belongs to one opening of a file, so this
                                                  // lock stands in the way of the platform's own
                                                  // opening even within one process.
                                                  auto file = mem.Open("/data/dst", {});
                                                  EXPECT_TRUE(file->TryLock());
                                                  return file;
                                                }},
                                         Holder{"RecordLockOfAnotherProcess",
                                                [](env::MemEnv& mem) -> std::unique_ptr<env::File> {
                                                  mem.SetRecordLockedElsewhere("/data/dst", true);
                                                  // There is no file to keep alive here, since the
                                                  // mark in mem_ alone makes the destination in use.
                                                  return nullptr;
                                                }}),
                         [](const testing::TestParamInfo<Holder>& info) {
                           return info.param.name;
                         });

}  // namespace
}  // namespace vesk::platform
