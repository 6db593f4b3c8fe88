// Opening files: passwords, files that are no Jet stand-in database, files in use.

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <memory>

#include "dataaccess/jet/engine.h"
#include "tests/jet/jet_test_util.h"
#include "tests/platform/platform_test_util.h"
#include "tests/support/database_holder.h"

namespace vesk::jet_test {
namespace {

using test_support::ReadFile;
using test_support::TempDir;
using test_support::WriteFile;

TEST(JetPasswordTest, PasswordIsCheckedWhenOpening) {
  struct Case {
    const char* set;      // at creation; "" for none
    const char* connect;  // given when opening
    long failure;
  };
  const Case cases[] = {
      {"Right;pass1", "uid=Admin;pwd=Right;pass1", 0},
      {"Right;pass1", "uid=Admin;pwd=right;pass1", 3031},
      {"Right;pass1", "uid=Admin;pwd=Right", 3031},
      {"Right;pass1", "uid=Admin;pwd=", 3031},
      {"Right;pass1", "", 3031},
      {"Right;pass1", ";PWD=Right;pass1", 0},
      {"", "uid=Admin;pwd=anything", 0},
      {"", "uid=Admin;pwd=", 0},
  };
  // Two files serve every case: a password hash costs time by design.
  TempDir dir;
  const std::string with = dir / "with.mdb";
  const std::string without = dir / "without.mdb";
  MakeDatabase(with, {"CREATE TABLE t (a LONG)"}, "Right;pass1");
  MakeDatabase(without, {"CREATE TABLE t (a LONG)"});
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.set) + " / " + c.connect);
    const std::string path = std::string(c.set).empty() ? without : with;
    const Error e = [&] {
      try {
        jet::CreateEngine()->OpenDatabase(path, c.connect);
      } catch (const Error& error) {
        return error;
      }
      return Error(0, "");
    }();
    EXPECT_EQ(e.Number(), c.failure);
    if (c.failure != 0) {
      EXPECT_NE(e.Description().find(path), std::string::npos) << e.Description();
      EXPECT_EQ(e.Description().find("Right"), std::string::npos) << e.Description();
      EXPECT_EQ(e.Description().find("right"), std::string::npos) << e.Description();
    }
  }
}

TEST(JetPasswordTest, TheFileHoldsNoTraceOfThePassword) {
  TempDir dir;
  const std::string password = "Unmistakable-Secret-42";
  MakeDatabase(dir / "s.mdb", {"CREATE TABLE t (a TEXT(10))", "INSERT INTO t VALUES ('x')"},
               password);
  const std::string bytes = ReadFile(dir / "s.mdb");
  EXPECT_EQ(bytes.find(password), std::string::npos);
  EXPECT_EQ(bytes.find("Unmistakable"), std::string::npos);
  EXPECT_EQ(bytes.find("Secret-42"), std::string::npos);
}

TEST(JetFileTest, FilesThatAreNoDatabaseFailClearly) {
  TempDir dir;
  MakeDatabase(dir / "good.mdb", {"CREATE TABLE t (a TEXT(200))",
                                  "INSERT INTO t VALUES ('" + std::string(200, 'x') + "')"});
  const std::string good = ReadFile(dir / "good.mdb");
  struct Case {
    const char* name;
    std::function<void(const std::string&)> make;
    long number;
  };
  const Case cases[] = {
      {"text.mdb", [](const std::string& p) { WriteFile(p, "Name,Amount\nsoap,1.50\n"); }, 3343},
      {"empty.mdb", [](const std::string& p) { WriteFile(p, ""); }, 3343},
      {"short.mdb", [&](const std::string& p) { WriteFile(p, good.substr(0, 60)); }, 3343},
      {"truncated.mdb", [&](const std::string& p) { WriteFile(p, good.substr(0, 5000)); }, 3343},
      {"garbage.mdb",
       [&](const std::string& p) { WriteFile(p, good.substr(0, 100) + std::string(8000, '\xAB')); },
       3343},
      {"other.sqlite",
       [](const std::string& p) {
         sqlite3* db = nullptr;
         sqlite3_open(p.c_str(), &db);
         sqlite3_exec(db, "CREATE TABLE t (a)", nullptr, nullptr, nullptr);
         sqlite3_close(db);
       },
       3343},
      {"missing.mdb", [](const std::string&) {}, 3024},
      {"folder.mdb", [](const std::string& p) { std::filesystem::create_directory(p); }, 3044},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir / c.name;
    c.make(path);
    const std::string before =
        test_support::Exists(path) && !std::filesystem::is_directory(path) ? ReadFile(path) : "";
    const Error e = FailureOf([&] {
      auto db = jet::CreateEngine()->OpenDatabase(path, "");
      // A file whose damage the header does not show fails when it is read.
      Query(*db, "SELECT * FROM t");
    });
    EXPECT_EQ(e.Number(), c.number) << e.Description();
    EXPECT_NE(e.Description().find(c.name), std::string::npos) << e.Description();
    if (!before.empty()) {
      EXPECT_EQ(ReadFile(path), before);
    }
  }
}

TEST(JetFileTest, CreateNeverOverwrites) {
  TempDir dir;
  WriteFile(dir / "taken.mdb", "keep me");
  EXPECT_EQ(FailureNumber([&] { jet::CreateDatabase(dir / "taken.mdb", ""); }), 3204);
  EXPECT_EQ(ReadFile(dir / "taken.mdb"), "keep me");
  EXPECT_EQ(FailureNumber([&] { jet::CreateDatabase(dir / "no/such/folder.mdb", ""); }), 3044);
}

// Another process holds the file, in one of the ways the platform counts a file in use: an
// open SQLite write transaction, or an flock lock.
std::shared_ptr<void> HoldFile(const std::string& path, bool by_flock) {
  if (by_flock) {
    return std::make_shared<platform::testing_util::LockHolder>(
        path, platform::testing_util::LockKind::kFlockExclusive);
  }
  return std::make_shared<test_support::DatabaseHolder>(path);
}

TEST(JetFileTest, AFileInUseByAnotherProcessFailsClearly) {
  TempDir dir;
  const std::string path = dir / "busy.mdb";
  MakeDatabase(path, {"CREATE TABLE t (a LONG)"});
  for (const bool by_flock : {false, true}) {
    SCOPED_TRACE(by_flock ? "flock" : "writer");
    {
      const std::shared_ptr<void> holder = HoldFile(path, by_flock);
      const Error e = FailureOf([&] { jet::CreateEngine()->OpenDatabase(path, ""); });
      EXPECT_EQ(e.Number(), 3045) << e.Description();
      EXPECT_NE(e.Description().find("busy.mdb"), std::string::npos);
    }
    // Once the other process lets go, the file opens.
    auto db = jet::CreateEngine()->OpenDatabase(path, "");
    db->Execute("INSERT INTO t VALUES (1)");
  }
}

TEST(JetFileTest, AWriterThatHoldsTheFileMidStatementFailsTheStatement) {
  TempDir dir;
  const std::string path = dir / "mid.mdb";
  MakeDatabase(path, {"CREATE TABLE t (a LONG)"});
  auto db = jet::CreateEngine()->OpenDatabase(path, "");
  const test_support::DatabaseHolder holder(path);
  EXPECT_EQ(FailureNumber([&] { db->Execute("INSERT INTO t VALUES (1)"); }), 3260);
}

// What a writer killed in the middle of its commit leaves: page 1 already says the file has
// grown, the pages after it are not written yet, and the journal holds the old pages.
void LeaveKilledCommit(const std::string& path) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    // A tiny cache spills the new pages into the file before the commit, as a big one does.
    sqlite3_exec(db, "PRAGMA cache_size=2; BEGIN; CREATE TABLE grow (x)", nullptr, nullptr,
                 nullptr);
    for (int i = 0; i < 50; ++i) {
      sqlite3_exec(db, "INSERT INTO grow VALUES (randomblob(4000))", nullptr, nullptr, nullptr);
    }
    raise(SIGKILL);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(std::filesystem::file_size(path + "-journal") > 0);
  // The page count in page 1 goes past the end of the file, as after a commit cut short.
  std::string bytes = ReadFile(path);
  const std::uint32_t pages = static_cast<std::uint32_t>(bytes.size() / 4096 + 10);
  for (int i = 0; i < 4; ++i) bytes[28 + i] = static_cast<char>(pages >> (24 - 8 * i));
  for (int i = 0; i < 4; ++i) bytes[92 + i] = bytes[24 + i];
  WriteFile(path, bytes);
}

TEST(JetFileTest, AFileAKilledWriterLeftIsRolledBackWhenOpened) {
  TempDir dir;
  const std::string path = dir / "killed.mdb";
  MakeDatabase(path, {"CREATE TABLE t (a LONG)", "INSERT INTO t VALUES (7)"});
  LeaveKilledCommit(path);
  auto db = jet::CreateEngine()->OpenDatabase(path, "");
  auto rs = db->OpenRecordset("SELECT a FROM t");
  EXPECT_EQ(ReadRows(*rs), (Rows{{"7"}}));
  rs->Close();
  EXPECT_EQ(FailureNumber([&] { Query(*db, "SELECT * FROM grow"); }), 3078);
}

}  // namespace
}  // namespace vesk::jet_test
