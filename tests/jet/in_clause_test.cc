// INSERT INTO t IN 'path' SELECT ...: the rows arrive in the live file through the
// engine's own handle on it, inside the workspace transaction, and the staged file that
// the statement runs in is only read.

#include <gtest/gtest.h>

#include <filesystem>

#include "dataaccess/jet/engine.h"
#include "tests/jet/jet_test_util.h"

namespace vesk::jet_test {
namespace {

using test_support::ReadFile;
using test_support::TempDir;

std::string QuotedPath(const std::string& path) {
  std::string out;
  for (char c : path) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out;
}

std::vector<std::string> FolderListing(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A live file in a folder whose name holds an apostrophe, and a staged backup in a folder
// the engine only reads; both protected by one password, as the data database is.
jet::EngineOptions ReadOnly(const std::string& folder) {
  jet::EngineOptions options;
  options.read_only_folders = {folder};
  return options;
}

class JetInClauseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(live_folder_);
    std::filesystem::create_directories(staging_);
    MakeDatabase(live_path_,
                 {"CREATE TABLE Orders (a LONG, B TEXT(10), c CURRENCY, d LONG DEFAULT 7)",
                  "INSERT INTO Orders VALUES (100, 'old', 1, 1)", "CREATE TABLE Other (a LONG)",
                  "INSERT INTO Other VALUES (5)"},
                 kPassword);
    MakeDatabase(backup_path_,
                 {"CREATE TABLE Orders (a LONG, b TEXT(10), c CURRENCY, x LONG)",
                  "INSERT INTO Orders VALUES (1, 'one', 1.25, 11)",
                  "INSERT INTO Orders VALUES (2, 'two', 2.5, 22)"},
                 kPassword);
    backup_bytes_ = ReadFile(backup_path_);
    engine_ = jet::CreateEngine(ReadOnly(staging_));
    live_ = engine_->OpenDatabase(live_path_, Connect(kPassword));
    backup_ = engine_->OpenDatabase(backup_path_, Connect(kPassword));
  }

  void TearDown() override {
    backup_->Close();
    live_->Close();
    EXPECT_EQ(ReadFile(backup_path_), backup_bytes_);
    EXPECT_EQ(FolderListing(staging_), std::vector<std::string>{"Vesk.mdb"});
  }

  std::string Refill(const std::string& fields) {
    return " INSERT INTO Orders IN '" + QuotedPath(live_path_) + "' SELECT " + fields +
           " FROM Orders";
  }

  static constexpr const char* kPassword = "Pa'ss;w0rd";
  TempDir dir_;
  const std::string live_folder_ = dir_ / "it's data";
  const std::string live_path_ = live_folder_ + "/Vesk.mdb";
  const std::string staging_ = dir_ / "tmpdb";
  const std::string backup_path_ = staging_ + "/Vesk.mdb";
  std::string backup_bytes_;
  std::unique_ptr<dao::DBEngine> engine_;
  std::unique_ptr<dao::Database> live_;
  std::unique_ptr<dao::Database> backup_;
};

TEST_F(JetInClauseTest, RowsArriveInTheLiveFileOverTheNamedFields) {
  live_->BeginTrans();
  live_->Execute("DELETE * FROM Orders");
  backup_->Execute(Refill("a,c"));
  live_->CommitTrans();
  // b and B differ only in case: the caller leaves such a field out, and the live field
  // keeps its default (Null), while d takes its declared default.
  EXPECT_EQ(Query(*live_, "SELECT a, B, c, d FROM Orders ORDER BY a"),
            (Rows{{"1", "<Null>", "1.25", "7"}, {"2", "<Null>", "2.5", "7"}}));
  EXPECT_EQ(Query(*live_, "SELECT a FROM Other"), (Rows{{"5"}}));
}

TEST_F(JetInClauseTest, RollbackUndoesTheDeleteAndTheInsert) {
  live_->BeginTrans();
  live_->Execute("DELETE * FROM Orders");
  backup_->Execute(Refill("a,b,c"));
  live_->Rollback();
  EXPECT_EQ(Query(*live_, "SELECT a, B FROM Orders"), (Rows{{"100", "old"}}));
}

TEST_F(JetInClauseTest, AFailingInsertLeavesTheLiveTableToTheRollback) {
  live_->Execute("CREATE TABLE Keyed (a LONG PRIMARY KEY)");
  live_->Execute("INSERT INTO Keyed VALUES (1)");
  live_->BeginTrans();
  live_->Execute("DELETE * FROM Keyed");
  // The first copy fills the emptied table; the same keys again collide.
  backup_->Execute(" INSERT INTO Keyed IN '" + QuotedPath(live_path_) + "' SELECT a FROM Orders");
  EXPECT_EQ(FailureNumber([&] {
              backup_->Execute(" INSERT INTO Keyed IN '" + QuotedPath(live_path_) +
                               "' SELECT a FROM Orders");
            }),
            3022);
  live_->Rollback();
  EXPECT_EQ(Query(*live_, "SELECT a FROM Keyed"), (Rows{{"1"}}));
}

TEST_F(JetInClauseTest, FieldsAreMatchedByName) {
  // No target list: each selected field goes to the live field of its name, whatever the
  // order; a name the live table lacks fails before anything is written.
  backup_->Execute(" INSERT INTO Orders IN '" + QuotedPath(live_path_) +
                   "' SELECT c, a FROM Orders WHERE a = 2");
  EXPECT_EQ(Query(*live_, "SELECT a, c FROM Orders ORDER BY a"),
            (Rows{{"2", "2.5"}, {"100", "1"}}));
  EXPECT_EQ(FailureNumber([&] { backup_->Execute(Refill("a,x")); }), 3127);
  EXPECT_EQ(Query(*live_, "SELECT COUNT(*) FROM Orders"), (Rows{{"2"}}));
}

TEST_F(JetInClauseTest, TheStagedFileIsNeverWritten) {
  EXPECT_EQ(FailureNumber([&] { backup_->Execute("DELETE * FROM Orders"); }), 3027);
  EXPECT_EQ(FailureNumber([&] { backup_->Execute("CREATE TABLE x (a LONG)"); }), 3027);
  EXPECT_EQ(FailureNumber([&] {
              live_->Execute(" INSERT INTO Orders IN '" + QuotedPath(backup_path_) +
                             "' SELECT a FROM Orders");
            }),
            3027);
  // Opened "for writing" by a second engine too: the folder decides, not the caller.
  auto other = jet::CreateEngine(ReadOnly(staging_));
  auto again = other->OpenDatabase(backup_path_, Connect(kPassword));
  EXPECT_EQ(FailureNumber([&] { again->Execute("DELETE * FROM Orders"); }), 3027);
}

TEST_F(JetInClauseTest, ATargetThatIsNotOpenIsOpenedForTheStatement) {
  const std::string plain = dir_ / "plain.mdb";
  const std::string locked = dir_ / "locked.mdb";
  MakeDatabase(plain, {"CREATE TABLE Orders (a LONG)"});
  MakeDatabase(locked, {"CREATE TABLE Orders (a LONG)"}, "other");
  backup_->Execute(" INSERT INTO Orders IN '" + plain + "' SELECT a FROM Orders");
  EXPECT_EQ(Query(*engine_->OpenDatabase(plain, ""), "SELECT COUNT(*) FROM Orders"), (Rows{{"2"}}));

  const Error e = FailureOf(
      [&] { backup_->Execute(" INSERT INTO Orders IN '" + locked + "' SELECT a FROM Orders"); });
  EXPECT_EQ(e.Number(), 3031);
  EXPECT_EQ(FailureNumber([&] {
              backup_->Execute(" INSERT INTO Orders IN '" + std::string(dir_ / "none.mdb") +
                               "' SELECT a FROM Orders");
            }),
            3024);
  // Inside a transaction a file cannot be opened: the caller opens it before.
  live_->BeginTrans();
  EXPECT_EQ(FailureNumber([&] {
              backup_->Execute(" INSERT INTO Orders IN '" + plain + "' SELECT a FROM Orders");
            }),
            3219);
  live_->Rollback();
}

}  // namespace
}  // namespace vesk::jet_test
