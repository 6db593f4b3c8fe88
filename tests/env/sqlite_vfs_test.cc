// SQLite's files through the file layer: a fault of the layer is SQLite's I/O error, a
// crash loses only what was not flushed and the journal puts the file back, and locks
// still hold between connections of one process and against other processes.

#include "env/sqlite_vfs.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "env/fault_env.h"
#include "tests/support/test_support.h"

namespace vesk::env {
namespace {

using test_support::TempDir;

class Db {
 public:
  explicit Db(const std::string& path, const char* vfs = SqliteVfsName()) {
    rc_ = sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, vfs);
    sqlite3_extended_result_codes(db_, 1);
  }
  ~Db() { sqlite3_close_v2(db_); }
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;

  int open_rc() const { return rc_; }
  int Exec(const std::string& sql) {
    return sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr);
  }
  // The first column of every row, as text; empty when the query fails.
  std::vector<std::string> Column(const std::string& sql) {
    std::vector<std::string> out;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) return out;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      const auto* text = sqlite3_column_text(stmt, 0);
      out.emplace_back(text != nullptr ? reinterpret_cast<const char*>(text) : "");
    }
    sqlite3_finalize(stmt);
    return out;
  }

 private:
  sqlite3* db_ = nullptr;
  int rc_ = SQLITE_OK;
};

// A database with one table of `rows` rows, written through the POSIX layer.
void MakeDatabase(const std::string& path, int rows) {
  Db db(path);
  ASSERT_EQ(db.Exec("PRAGMA journal_mode=DELETE; CREATE TABLE t(k INTEGER PRIMARY KEY, v TEXT);"
                    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                    std::to_string(rows) +
                    ") INSERT INTO t SELECT i, printf('old-%04d', i) || zeroblob(200) FROM n;"),
            SQLITE_OK);
}

// SQLite's shared-lock range: the 510 bytes after the pending and reserved bytes at 1 GiB.
constexpr off_t kSharedFirst = 0x40000000 + 2;
constexpr off_t kSharedSize = 510;

// Rewrites every row: many pages, so that a fault can fall in the middle.
const char* const kRewrite = "BEGIN; UPDATE t SET v = replace(v, 'old', 'new'); COMMIT;";

std::vector<std::string> Prefixes(Db& db) {
  return db.Column("SELECT DISTINCT substr(v, 1, 3) FROM t");
}

struct FaultCase {
  const char* name;
  FileCall call;
  int error;
  int sqlite_code;  // the primary result code SQLite reports
  int nth = 1;      // the open reads the header: a read fault falls in the statement later
};

class VfsFaultTest : public testing::TestWithParam<FaultCase> {};

// The layer's error is SQLite's error, and the rollback leaves the file as it was.
TEST_P(VfsFaultTest, AFaultOfTheLayerFailsTheStatementAndLeavesTheTableWhole) {
  const FaultCase& c = GetParam();
  TempDir tmp;
  const std::string path = tmp / "f.db";
  MakeDatabase(path, 300);
  {
    FaultEnv faults;
    faults.Add({.call = c.call, .nth = c.nth, .path_part = "f.db", .error = c.error});
    ScopedEnv scoped(faults);
    Db db(path);
    db.Exec("PRAGMA cache_size = 5");  // pages reach the file before the commit
    const int rc = db.Exec(kRewrite);
    EXPECT_EQ(rc & 0xff, c.sqlite_code) << sqlite3_errstr(rc);
    db.Exec("ROLLBACK");
  }
  Db db(path);
  EXPECT_EQ(db.Column("PRAGMA integrity_check"), std::vector<std::string>{"ok"});
  EXPECT_EQ(Prefixes(db), std::vector<std::string>{"old"});
  EXPECT_EQ(db.Column("SELECT count(*) FROM t"), std::vector<std::string>{"300"});
}

INSTANTIATE_TEST_SUITE_P(
    Faults, VfsFaultTest,
    testing::Values(FaultCase{"DiskFullOnWrite", FileCall::kWrite, ENOSPC, SQLITE_FULL},
                    FaultCase{"FileTooLargeOnWrite", FileCall::kWrite, EFBIG, SQLITE_FULL},
                    FaultCase{"IoErrorOnWrite", FileCall::kWrite, EIO, SQLITE_IOERR},
                    FaultCase{"IoErrorOnRead", FileCall::kRead, EIO, SQLITE_IOERR, 3},
                    FaultCase{"IoErrorOnSync", FileCall::kSync, EIO, SQLITE_IOERR}),
    [](const auto& info) { return std::string(info.param.name); });

// A crash at any write of a transaction loses what was not flushed; the next open finds
// the journal and puts the old rows back, or the commit was whole: never a mix.
TEST(VfsCrashTest, ACrashAtAnyWriteLeavesTheOldRowsOrTheNewOnes) {
  TempDir tmp;
  const std::string path = tmp / "c.db";
  MakeDatabase(path, 200);
  int writes = 0;
  {
    const std::string copy = tmp / "counted.db";
    test_support::WriteFile(copy, test_support::ReadFile(path));
    FaultEnv counting;
    ScopedEnv scoped(counting);
    Db db(copy);
    ASSERT_EQ(db.Exec("PRAGMA cache_size = 5"), SQLITE_OK);
    ASSERT_EQ(db.Exec(kRewrite), SQLITE_OK);
    writes = counting.Calls(FileCall::kWrite);
  }
  ASSERT_GT(writes, 3);
  for (const int nth : {1, 2, writes / 2, writes - 1, writes, writes + 1}) {
    SCOPED_TRACE("crash at write " + std::to_string(nth));
    const std::string copy = tmp / ("c" + std::to_string(nth) + ".db");
    test_support::WriteFile(copy, test_support::ReadFile(path));
    {
      FaultEnv faults;
      faults.Add({.call = FileCall::kWrite, .nth = nth, .path_part = "", .crash = true});
      ScopedEnv scoped(faults);
      Db db(copy);
      db.Exec("PRAGMA cache_size = 5");
      db.Exec(kRewrite);
    }
    Db db(copy);
    EXPECT_EQ(db.Column("PRAGMA integrity_check"), std::vector<std::string>{"ok"});
    const std::vector<std::string> prefixes = Prefixes(db);
    EXPECT_EQ(prefixes.size(), 1u) << "a mix of old and new rows";
    EXPECT_EQ(db.Column("SELECT count(*) FROM t"), std::vector<std::string>{"200"});
  }
}

// The layer's descriptor of a file is closed with the last connection: closing any
// descriptor of a file drops every record lock of the process on it, and another
// process could then write under a reader.
TEST(VfsLockTest, AConnectionClosingDoesNotDropAnotherConnectionsLock) {
  TempDir tmp;
  const std::string path = tmp / "l.db";
  MakeDatabase(path, 10);
  Db reader(path);
  ASSERT_EQ(reader.Exec("BEGIN; SELECT count(*) FROM t;"), SQLITE_OK);  // a shared lock
  {
    Db other(path);
    ASSERT_EQ(other.Column("SELECT count(*) FROM t"), std::vector<std::string>{"10"});
  }
  // Another process sees the reader's lock on SQLite's shared range, so that no writer
  // of any program can take the file. (The child asks the kernel, not SQLite: a forked
  // SQLite would share the parent's idea of its locks.)
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int fd = open(path.c_str(), O_RDWR);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = kSharedFirst;
    lock.l_len = kSharedSize;
    const bool held = fd >= 0 && fcntl(fd, F_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
    _exit(held ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the reader's lock was dropped";
  reader.Exec("COMMIT");
}

TEST(VfsLockTest, TwoConnectionsOfOneProcessStillExcludeEachOther) {
  TempDir tmp;
  const std::string path = tmp / "two.db";
  MakeDatabase(path, 10);
  Db writer(path);
  Db second(path);
  ASSERT_EQ(writer.Exec("BEGIN IMMEDIATE; DELETE FROM t WHERE k = 1;"), SQLITE_OK);
  EXPECT_EQ(second.Exec("DELETE FROM t WHERE k = 2") & 0xff, SQLITE_BUSY);
  ASSERT_EQ(writer.Exec("COMMIT"), SQLITE_OK);
  EXPECT_EQ(second.Exec("DELETE FROM t WHERE k = 2"), SQLITE_OK);
  EXPECT_EQ(writer.Column("SELECT count(*) FROM t"), std::vector<std::string>{"8"});
}

TEST(VfsOpenTest, AFailedOpenOfTheLayerCannotOpenTheDatabase) {
  TempDir tmp;
  const std::string path = tmp / "o.db";
  MakeDatabase(path, 1);
  FaultEnv faults;
  faults.Add({.call = FileCall::kOpen, .nth = 1, .path_part = "o.db", .error = EACCES});
  ScopedEnv scoped(faults);
  Db db(path);
  EXPECT_EQ(db.open_rc(), SQLITE_CANTOPEN);
}

}  // namespace
}  // namespace vesk::env
