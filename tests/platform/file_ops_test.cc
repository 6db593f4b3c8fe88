/*
 * Runs file copy and delete through PosixPlatform on real files in temporary folders, checking
 * both the results and the refusals. ErrorNumberOf turns a thrown platform error into its number,
 * with 0 for success, so the table-driven cases compare one number for the advance check and the
 * operation after it. The check must come first, because it has to predict the outcome while
 * changing nothing. Folder listings taken after a copy show whether a temporary file was left
 * behind. Conditions that need a second process, such as a held lock or a file size limit, are set
 * up in a child.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "platform/error.h"
#include "platform/posix_platform.h"
#include "tests/platform/platform_test_util.h"
#include "tests/support/test_support.h"

namespace vesk::platform {
namespace {

using test_support::Exists;
using test_support::ReadFile;
using test_support::TempDir;
using test_support::WriteFile;
using testing_util::ErrorNumberOf;
using testing_util::LockHolder;
using testing_util::LockKind;
using testing_util::LockKindName;

// Names only, without descending into subfolders. Dot files are included, so a hidden temporary
// file would show up too, and a set makes the comparison independent of the order the folder is
// read in.
std::set<std::string> Listing(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// Follows links and keeps the permission, setuid, setgid and sticky bits without the file type. If
// stat fails the zeroed struct gives 0, which no expected mode here equals.
mode_t ModeOf(const std::string& path) {
  struct stat st {};
  stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

// Repeatable filler: bytes 0, 1 and 2 are 7, 138 and 18 (269 % 251). The pattern repeats every 251
// bytes, a prime, so it never lines up with a power-of-two buffer, and a block written twice,
// dropped or misplaced changes the content. Zero bytes occur in it as well.
std::string Bulk(std::size_t size) {
  std::string data(size, '\0');
  for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<char>((i * 131 + 7) % 251);
  return data;
}

TEST(CopyFileTest, CreatesTheDestinationWithTheSourceContentTimeAndPermissions) {
  TempDir dir;
  const std::string content = Bulk(3 << 20);  // more than one buffer
  WriteFile(dir / "src", content);
  // The first entry is the access time, left alone by UTIME_OMIT; the second sets the modification
  // time to a fixed past second that a fresh copy could not get by chance.
  struct timespec old_time[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
  utimensat(AT_FDCWD, (dir / "src").c_str(), old_time, 0);
  chmod((dir / "src").c_str(), 0444);  // staged read-only, as from a read-only medium

  PosixPlatform().CopyFile(dir / "src", dir / "dst");

  EXPECT_EQ(ReadFile(dir / "dst"), content);
  EXPECT_EQ(ReadFile(dir / "src"), content);
  struct stat st {};
  stat((dir / "dst").c_str(), &st);
  EXPECT_EQ(st.st_mtim.tv_sec, 1000000000);
  // umask can be read only by setting it, so it is cleared and put back at once. The source's 0444
  // plus owner write is 0644, less the mask: 0644 under 022, 0600 under 077.
  const mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0644u & ~mask) << "the new file is writable by its owner";
  EXPECT_EQ(Listing(dir.path()), (std::set<std::string>{"src", "dst"}));
}

TEST(CopyFileTest, ReplacesTheDestinationKeepingItsPermissions) {
  TempDir dir;
  WriteFile(dir / "src", "new workgroup");
  // Longer than the new content, so an overwrite without truncation would leave a visible tail.
  WriteFile(dir / "dst", "old workgroup, longer than the new one");
  chmod((dir / "src").c_str(), 0600);
  // Differs from the source's 0600, so the result shows whose mode was kept. The group write bit
  // would also be lost to a common umask of 022 unless the copy sets the mode explicitly.
  chmod((dir / "dst").c_str(), 0664);
  struct stat before {};
  stat((dir / "dst").c_str(), &before);

  PosixPlatform().CopyFile(dir / "src", dir / "dst");

  EXPECT_EQ(ReadFile(dir / "dst"), "new workgroup");
  EXPECT_EQ(ModeOf(dir / "dst"), 0664u);
  struct stat after {};
  stat((dir / "dst").c_str(), &after);
  // The copy exists beside the old file until the rename, so the two cannot share an inode number.
  EXPECT_NE(after.st_ino, before.st_ino) << "replaced by rename, not rewritten in place";
  EXPECT_EQ(Listing(dir.path()), (std::set<std::string>{"src", "dst"}));
}

// A rename onto the link's own path would replace the link and leave real/dst old, so the copy has
// to resolve the link first.
TEST(CopyFileTest, ThroughALinkReplacesTheLinkedFile) {
  TempDir dir;
  std::filesystem::create_directory(dir / "real");
  WriteFile(dir / "src", "new");
  WriteFile(dir / "real/dst", "old");
  std::filesystem::create_symlink(dir / "real/dst", dir / "link");

  PosixPlatform().CopyFile(dir / "src", dir / "link");

  EXPECT_TRUE(std::filesystem::is_symlink(dir / "link"));
  EXPECT_EQ(ReadFile(dir / "real/dst"), "new");
}

struct CopyFailure {
  const char* name;
  // Prepares `dir` (which holds "src" and "dst") and gives the source and destination.
  std::function<std::pair<std::string, std::string>(const TempDir&)> prepare;
  // Expected from both the check and the copy.
  long number;
};

// Found by googletest to print the parameter in failure messages; otherwise it would dump the
// struct's raw bytes.
void PrintTo(const CopyFailure& c, std::ostream* os) { *os << c.name; }

class CopyFileFailureTest : public testing::TestWithParam<CopyFailure> {};

TEST_P(CopyFileFailureTest, FailsWithItsNumberAndLeavesEverythingAsItWas) {
  TempDir dir;
  WriteFile(dir / "src", "staged");
  WriteFile(dir / "dst", "live");
  const auto [source, destination] = GetParam().prepare(dir);
  // Taken after prepare, so the folders, pipes and links a case makes count as part of the state
  // to be preserved.
  const auto listing = Listing(dir.path());

  // Asked first, the check refuses as the copy then does, and makes nothing.
  EXPECT_EQ(ErrorNumberOf([&] { PosixPlatform().CheckCopyFile(source, destination); }),
            GetParam().number);
  EXPECT_EQ(Listing(dir.path()), listing);
  EXPECT_EQ(ErrorNumberOf([&] { PosixPlatform().CopyFile(source, destination); }),
            GetParam().number);

  EXPECT_EQ(ReadFile(dir / "src"), "staged");
  EXPECT_EQ(ReadFile(dir / "dst"), "live");
  EXPECT_EQ(Listing(dir.path()), listing) << "no temporary file is left behind";
  // Only the two pipe cases make this entry. It is looked up by its own name, so the case that
  // goes through a link still checks the pipe itself.
  if (Exists(dir / "pipe")) {
    EXPECT_TRUE(std::filesystem::is_fifo(dir / "pipe")) << "the pipe was replaced";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Failures, CopyFileFailureTest,
    testing::Values(
        CopyFailure{"SourceAbsent",
                    [](const TempDir& dir) { return std::pair(dir / "none", dir / "dst"); },
                    errnum::kFileNotFound},
        CopyFailure{"DestinationFolderAbsent",
                    [](const TempDir& dir) { return std::pair(dir / "src", dir / "no/dst"); },
                    errnum::kPathNotFound},
        CopyFailure{"DestinationReadOnly",
                    [](const TempDir& dir) {
                      // Renaming over a file needs write permission on its folder, not on the
                      // file, so the file's read-only mode has to be checked for explicitly.
                      chmod((dir / "dst").c_str(), 0444);
                      return std::pair(dir / "src", dir / "dst");
                    },
                    errnum::kPermissionDenied},
        CopyFailure{"DestinationIsAFolder",
                    [](const TempDir& dir) {
                      std::filesystem::create_directory(dir / "folder");
                      return std::pair(dir / "src", dir / "folder");
                    },
                    errnum::kPathFileAccess},
        // Not a file to replace: renaming a copy over a pipe or a device, or over what a
        // link names (a link to /dev/zero, say), would destroy it.
        CopyFailure{"DestinationIsAPipe",
                    [](const TempDir& dir) {
                      // Nobody has the other end open, so a copy that simply opened the pipe for
                      // writing would hang here instead of failing.
                      mkfifo((dir / "pipe").c_str(), 0644);
                      return std::pair(dir / "src", dir / "pipe");
                    },
                    errnum::kPathFileAccess},
        CopyFailure{"DestinationLinksToAPipe",
                    [](const TempDir& dir) {
                      mkfifo((dir / "pipe").c_str(), 0644);
                      std::filesystem::create_symlink(dir / "pipe", dir / "link");
                      return std::pair(dir / "src", dir / "link");
                    },
                    errnum::kPathFileAccess},
        CopyFailure{"SourceIsAFolder",
                    [](const TempDir& dir) {
                      std::filesystem::create_directory(dir / "folder");
                      return std::pair(dir / "folder", dir / "dst");
                    },
                    errnum::kPathFileAccess}),
    [](const testing::TestParamInfo<CopyFailure>& info) { return info.param.name; });

TEST(CopyFileTest, RefusesADestinationThatAnotherProcessHolds) {
  TempDir dir;
  WriteFile(dir / "src", "staged");
  WriteFile(dir / "dst", "live");
  // The lock must belong to another process, since a process's own POSIX record locks never
  // conflict with its own requests. The file must exist already, because the holder opens it
  // without creating it.
  LockHolder holder(dir / "dst", LockKind::kPosixWrite);
  ASSERT_TRUE(holder.locked());

  EXPECT_EQ(ErrorNumberOf([&] { PosixPlatform().CheckCopyFile(dir / "src", dir / "dst"); }),
            errnum::kPermissionDenied);
  EXPECT_EQ(ErrorNumberOf([&] { PosixPlatform().CopyFile(dir / "src", dir / "dst"); }),
            errnum::kPermissionDenied);
  EXPECT_EQ(ReadFile(dir / "dst"), "live");
}

// The disk fills up in the middle of the copy: a file size limit in a child process makes
// the write fail after 64 KiB, as a full disk would.
TEST(CopyFileTest, AWriteFailureHalfWayLeavesTheOldDestinationWhole) {
  TempDir dir;
  const std::string old_content = Bulk(10000);
  WriteFile(dir / "src", Bulk(1 << 20));
  WriteFile(dir / "dst", old_content);

  // The limit is lowered in a child because an unprivileged process cannot raise its hard limit
  // again, and the remaining tests would inherit it.
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // By default SIGXFSZ kills the process; ignored, it lets the write past the limit return an
    // error that the copy can report.
    signal(SIGXFSZ, SIG_IGN);
    // 65536 bytes, soft and hard: above the 10000 bytes of the old destination and far below the
    // 1048576 of the source, so the copy fails part way.
    const struct rlimit limit { 64 << 10, 64 << 10 };
    setrlimit(RLIMIT_FSIZE, &limit);
    try {
      PosixPlatform().CopyFile(dir / "src", dir / "dst");
    } catch (const Error& e) {
      // Leaves without running destructors or exit handlers, so the child does not clean up what
      // the parent still checks. An exit status keeps only 8 bits, so this works for error numbers
      // below 256.
      _exit(static_cast<int>(e.Number()));
    }
    // Reached only if the copy succeeded, which the parent then reports as a mismatch with the
    // expected number.
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A child killed by a signal has no meaningful exit status, so this comes before reading it.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), errnum::kDiskFull);
  EXPECT_EQ(ReadFile(dir / "dst"), old_content);
  EXPECT_EQ(Listing(dir.path()), (std::set<std::string>{"src", "dst"}));
}

struct DeleteCase {
  const char* name;
  std::function<std::string(const TempDir&)> prepare;  // gives the path to delete
  long number;                                         // 0: deleted
};

void PrintTo(const DeleteCase& c, std::ostream* os) { *os << c.name; }

class DeleteFileTest : public testing::TestWithParam<DeleteCase> {};

TEST_P(DeleteFileTest, DeletesOrRefusesAsWindowsWould) {
  TempDir dir;
  WriteFile(dir / "file", "log");
  const std::string path = GetParam().prepare(dir);

  // Asked first, the check refuses as the delete then does, and deletes nothing.
  EXPECT_EQ(ErrorNumberOf([&] { PosixPlatform().CheckDeleteFile(path); }), GetParam().number);
  // After the check alone the path must still be there, even for a file that may be deleted; only
  // the absent case expects false.
  EXPECT_EQ(Exists(path), GetParam().number != errnum::kFileNotFound);
  EXPECT_EQ(ErrorNumberOf([&] { PosixPlatform().DeleteFile(path); }), GetParam().number);
  if (GetParam().number == 0) {
    EXPECT_FALSE(Exists(path));
  } else if (GetParam().number != errnum::kFileNotFound) {
    EXPECT_TRUE(Exists(path)) << "a refused delete leaves the file";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DeleteFileTest,
    testing::Values(DeleteCase{"OrdinaryFile", [](const TempDir& dir) { return dir / "file"; }, 0},
                    DeleteCase{"Absent", [](const TempDir& dir) { return dir / "none"; },
                               errnum::kFileNotFound},
                    DeleteCase{"ReadOnly",
                               [](const TempDir& dir) {
                                 // On POSIX, unlinking depends on the folder's permissions and not
                                 // the file's mode, so this refusal has to come from an explicit
                                 // check.
                                 chmod((dir / "file").c_str(), 0444);
                                 return dir / "file";
                               },
                               errnum::kPathFileAccess},
                    DeleteCase{"ReadOnlyForOthersOnly",
                               [](const TempDir& dir) {
                                 // Missing write bits for group and others do not make the file
                                 // read-only; the owner's bit is set, so the delete goes through.
                                 chmod((dir / "file").c_str(), 0644);
                                 return dir / "file";
                               },
                               0},
                    DeleteCase{"Folder",
                               [](const TempDir& dir) {
                                 std::filesystem::create_directory(dir / "folder");
                                 return dir / "folder";
                               },
                               errnum::kPathFileAccess}),
    [](const testing::TestParamInfo<DeleteCase>& info) { return info.param.name; });

class DeleteLockedFileTest : public testing::TestWithParam<LockKind> {};

TEST_P(DeleteLockedFileTest, RefusesAFileThatAnotherProcessHolds) {
  TempDir dir;
  WriteFile(dir / "file", "log");
  {
    // The inner block ends the holder's life, and with it the lock, before the last delete.
    LockHolder holder(dir / "file", GetParam());
    ASSERT_TRUE(holder.locked());
    EXPECT_EQ(ErrorNumberOf([&] { PosixPlatform().CheckDeleteFile(dir / "file"); }),
              errnum::kPermissionDenied);
    EXPECT_EQ(ErrorNumberOf([&] { PosixPlatform().DeleteFile(dir / "file"); }),
              errnum::kPermissionDenied);
    EXPECT_TRUE(Exists(dir / "file"));
  }
  // Once the holder is gone the file can go.
  PosixPlatform().DeleteFile(dir / "file");
  EXPECT_FALSE(Exists(dir / "file"));
}

// On a local Linux file system, fcntl and flock locks do not see each other, so probing for one
// kind misses the other. The read and shared kinds are listed because they must block a delete
// too, which a probe asking only for a shared lock would not notice.
INSTANTIATE_TEST_SUITE_P(Locks, DeleteLockedFileTest,
                         testing::Values(LockKind::kPosixWrite, LockKind::kPosixRead,
                                         LockKind::kOpenFileDescription, LockKind::kFlockExclusive,
                                         LockKind::kFlockShared),
                         [](const testing::TestParamInfo<LockKind>& info) {
                           return std::string(LockKindName(info.param));
                         });

}  // namespace
}  // namespace vesk::platform
