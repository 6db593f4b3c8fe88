// The SQL Server backup route end to end: the built vesk-restore on a stand-in instance
// whose databases and backup are made with the built veskdb, in an empty world.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/proof_support/world.h"
#include "tests/support/test_support.h"

namespace vesk {
namespace {

using test_support::Exists;
using test_support::ReadFile;
using test_support::RunProgram;
using test_support::RunResult;
using test_support::WriteFile;

std::string Literal(const std::string& text) {
  std::string out = "N'";
  for (char c : text) {
    out += c;
    if (c == '\'') out += c;
  }
  return out + "'";
}

// Lines of a CSV answer after its header, in the server's order.
std::vector<std::string> Lines(const std::string& csv) {
  std::vector<std::string> rows;
  std::istringstream in(csv);
  std::string line;
  bool header = true;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (header) {
      header = false;
      continue;
    }
    rows.push_back(line);
  }
  return rows;
}

// The same, sorted: the tests compare row sets.
std::vector<std::string> Rows(const std::string& csv) {
  std::vector<std::string> rows = Lines(csv);
  std::sort(rows.begin(), rows.end());
  return rows;
}

int MessageCount(const RunResult& run) {
  return static_cast<int>(std::count(run.err.begin(), run.err.end(), '\n'));
}

using Rowset = std::vector<std::string>;

// The folders of an empty world, for this suite's names.
proof::WorldOptions Folders(const std::string& data_folder, const std::string& staging_root) {
  proof::WorldOptions options;
  options.complete = false;
  options.data_folder = data_folder;
  options.staging_root = staging_root;
  return options;
}

// An empty world with the instance QUIRNA, the live database Vesk and a previous side
// database Veskback in the data folder, and a source database beside them whose backup is
// staged as tmpdb/Vesk.bak.
class SqlRestoreE2e : public ::testing::Test {
 protected:
  explicit SqlRestoreE2e(const proof::WorldOptions& options = Folders("data", "root"))
      : world_(options) {}

  void SetUp() override {
    world_.CreateSqlServerInstance();
    world_.CreateSqlServerDatabase("Vesk");
    world_.CreateSqlServerDatabase("Veskback");
    world_.CreateSqlServerDatabase("Source", world_.Root() + "/source/");
  }

  std::string Sql(const std::string& database, const std::string& query) {
    return world_.SqlQuery(query, database);
  }

  void StageBackup() {
    Sql("master", "BACKUP DATABASE [Source] TO DISK = " + Literal(world_.Staged("Vesk.bak")));
  }

  RunResult RunRestore() { return world_.Restore({{"VESK_OLEDB_PROVIDERS", providers_}}); }

  Rowset Select(const std::string& database, const std::string& query) {
    return Rows(Sql(database, query));
  }

  // CREATE TABLE [table] (columns) and one INSERT per row, `row` being a VALUES list; one
  // batch, since each veskdb run costs a process.
  void MakeTable(const std::string& database, const std::string& table, const std::string& columns,
                 const std::vector<std::string>& rows = {},
                 const std::string& insert_columns = "") {
    std::string batch = "CREATE TABLE " + Name(table) + " (" + columns + ")";
    for (const std::string& row : rows) {
      batch += "; INSERT INTO " + Name(table) +
               (insert_columns.empty() ? "" : " (" + insert_columns + ")") + " VALUES (" + row +
               ")";
    }
    Sql(database, batch);
  }

  static std::string Name(const std::string& name) {
    std::string out = "[";
    for (char c : name) {
      out += c;
      if (c == ']') out += c;
    }
    return out + "]";
  }

  Rowset All(const std::string& database, const std::string& table) {
    return Select(database, "SELECT * FROM " + Name(table));
  }

  proof::World world_;
  const std::string data_ = world_.Data();
  std::string providers_ = "MSOLEDBSQL,sqloledb";
};

// Both databases hold most of these tables; each one shows one rule of the copy.
TEST_F(SqlRestoreE2e, RefillsEverySharedTableOverItsCommonColumns) {
  MakeTable("Source", "people",
            "[id] int NOT NULL PRIMARY KEY, [name] nvarchar(50) NULL, [rv] timestamp, "
            "[Note] nvarchar(20) NULL, [side_only] int NULL",
            {"1, N'Ann', N'n1', 7", "2, N'Bob', NULL, 8"}, "[id], [name], [Note], [side_only]");
  MakeTable("Source", "emptied", "[k] int NULL");
  MakeTable("Source", "only_in_backup", "[k] int NULL", {"1"});
  for (const char* t : {"dexo_template", "version_control"}) {
    MakeTable("Source", t, "[v] int NULL", {"100"});
  }
  StageBackup();

  // The live table orders its columns differently, spells one in another case, has one of
  // its own with a default; both tables have a timestamp column of the same name.
  MakeTable("Vesk", "people",
            "[rv] timestamp, [name] nvarchar(50) NULL, [id] int NOT NULL PRIMARY KEY, "
            "[note] nvarchar(20) NULL, [live_only] nvarchar(10) NULL DEFAULT N'dflt'",
            {"N'Old', 9, N'keep?', N'x'"}, "[name], [id], [note], [live_only]");
  MakeTable("Vesk", "emptied", "[k] int NULL", {"1", "2"});
  MakeTable("Vesk", "only_live", "[k] int NULL", {"5"});
  for (const char* t : {"dexo_template", "version_control"}) {
    MakeTable("Vesk", t, "[v] int NULL", {"1"});
  }

  const RunResult run = RunRestore();
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.err, "");

  // "Note" is not "note"; the live-only column takes its default; the server stamps rows.
  EXPECT_EQ(Select("Vesk", "SELECT [id], [name], [note], [live_only] FROM [people]"),
            (Rowset{"1,Ann,,dflt", "2,Bob,,dflt"}));
  const Rowset stamps = Select("Vesk", "SELECT [rv] FROM [people]");
  ASSERT_EQ(stamps.size(), 2u);
  EXPECT_NE(stamps[0], "");
  EXPECT_NE(stamps[0], stamps[1]);

  EXPECT_EQ(All("Vesk", "emptied"), Rowset{});
  EXPECT_EQ(All("Vesk", "only_live"), Rowset{"5"});
  EXPECT_EQ(All("Vesk", "dexo_template"), Rowset{"1"});
  EXPECT_EQ(All("Vesk", "version_control"), Rowset{"1"});
  EXPECT_EQ(Select("Vesk",
                   "SELECT * FROM INFORMATION_SCHEMA.TABLES WHERE TABLE_NAME = "
                   "N'only_in_backup'"),
            Rowset{});

  // The side database stays, restored from the backup, with its files in the data folder.
  EXPECT_EQ(All("Veskback", "only_in_backup"), Rowset{"1"});
  EXPECT_TRUE(Exists(data_ + "Veskback.mdf"));
  EXPECT_TRUE(Exists(data_ + "Veskback_log.ldf"));
}

// A world where one shared table [t] changes from "old" to "new" rows when the route runs.
// The server matches names without regard to case; the route's own exclusion does not.
TEST_F(SqlRestoreE2e, ExclusionIsCaseSensitive) {
  MakeTable("Source", "Version_Control", "[v] int NULL", {"100"});
  StageBackup();
  MakeTable("Vesk", "version_control", "[v] int NULL", {"1"});
  const RunResult run = RunRestore();
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(All("Vesk", "version_control"), Rowset{"100"});
}

class SqlRestoreOneTable : public SqlRestoreE2e {
 protected:
  void SetUp() override {
    SqlRestoreE2e::SetUp();
    MakeTable("Source", "t", "[k] int NULL", {"10", "11"});
    MakeTable("Vesk", "t", "[k] int NULL", {"1"});
    MakeTable("Veskback", "previous", "[k] int NULL", {"42"});
  }
  void ExpectLiveUnchanged() { EXPECT_EQ(All("Vesk", "t"), Rowset{"1"}); }
  void ExpectLiveRefilled() { EXPECT_EQ(All("Vesk", "t"), (Rowset{"10", "11"})); }
};

TEST_F(SqlRestoreOneTable, MissingPreferredProviderFallsBackSilently) {
  StageBackup();
  providers_ = "sqloledb";
  const RunResult run = RunRestore();
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.err, "");
  ExpectLiveRefilled();
}

TEST_F(SqlRestoreOneTable, NoProviderAtAllIsOneMessage) {
  StageBackup();
  providers_ = "SomeOtherProvider";
  const RunResult run = RunRestore();
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(MessageCount(run), 1) << run.err;
  providers_ = "MSOLEDBSQL,sqloledb";
  ExpectLiveUnchanged();
  EXPECT_EQ(All("Veskback", "previous"), Rowset{"42"});
}

// The route runs only where both data files are in place; otherwise it stays silent.
TEST_F(SqlRestoreOneTable, MissingDataFileSkipsTheRouteSilently) {
  StageBackup();
  std::filesystem::remove(data_ + "Veskback.mdf");
  const RunResult run = RunRestore();
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.err, "");
  ExpectLiveUnchanged();
  EXPECT_FALSE(Exists(data_ + "Veskback.mdf"));
}

TEST_F(SqlRestoreOneTable, DamagedBackupIsRefusedBeforeAnythingChanges) {
  StageBackup();
  const std::string bak = world_.Staged("Vesk.bak");
  const std::string good = ReadFile(bak);
  ASSERT_GT(good.size(), 64u);
  std::string flipped = good;
  flipped[flipped.size() / 2] = static_cast<char>(flipped[flipped.size() / 2] ^ 0x5a);
  const struct {
    const char* what;
    std::string content;
  } cases[] = {
      {"one byte flipped", flipped},
      {"truncated", good.substr(0, good.size() / 2)},
      {"not a backup", "hello, world\n"},
      {"empty", ""},
  };
  const std::string side_mdf = ReadFile(data_ + "Veskback.mdf");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(bak, c.content);
    const RunResult run = RunRestore();
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(MessageCount(run), 1) << run.err;
    ExpectLiveUnchanged();
    EXPECT_EQ(ReadFile(data_ + "Veskback.mdf"), side_mdf);
    EXPECT_EQ(All("Veskback", "previous"), Rowset{"42"});
  }
}

// Checked before the live table is emptied: the table keeps its rows.
TEST_F(SqlRestoreOneTable, TableWithoutCommonColumnsKeepsItsRows) {
  MakeTable("Source", "a_before", "[k] int NULL", {"2"});
  MakeTable("Source", "disjoint", "[x] int NULL, [rv] timestamp", {"3"}, "[x]");
  StageBackup();
  MakeTable("Vesk", "a_before", "[k] int NULL", {"1"});
  MakeTable("Vesk", "disjoint", "[y] int NULL, [rv] timestamp", {"4"}, "[y]");
  const RunResult run = RunRestore();
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(MessageCount(run), 1) << run.err;
  EXPECT_NE(run.err.find("[disjoint]"), std::string::npos) << run.err;
  EXPECT_EQ(All("Vesk", "a_before"), Rowset{"2"});
  EXPECT_EQ(Select("Vesk", "SELECT [y] FROM [disjoint]"), Rowset{"4"});
}

// Emptying and refilling one table is one step: a copy the server refuses leaves it whole.
TEST_F(SqlRestoreOneTable, RefusedCopyLeavesTheLiveTableAsItWas) {
  MakeTable("Source", "strict", "[k] int NULL", {"2"});
  StageBackup();
  MakeTable("Vesk", "strict", "[k] int NULL, [must] int NOT NULL", {"1, 1"});
  const RunResult run = RunRestore();
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(MessageCount(run), 1) << run.err;
  EXPECT_EQ(All("Vesk", "strict"), Rowset{"1,1"});
}

// Both databases hold a view of the same name: the walk takes it for a table, the server
// refuses to truncate a view, and its message ends the route there. The walk follows the
// server's order, so the test reads that order from the restored side database.
TEST_F(SqlRestoreE2e, ViewInBothDatabasesStopsTheCopyThere) {
  for (const char* db : {"Source", "Vesk"}) {
    const bool side = std::string(db) == "Source";
    MakeTable(db, "a_first", "[k] int NULL", {side ? "2" : "1"});
    MakeTable(db, "base", "[k] int NULL", {side ? "3" : "1"});
    Sql(db, "CREATE VIEW [m_view] AS SELECT [k] FROM [base]");
    MakeTable(db, "z_last", "[k] int NULL", {side ? "4" : "1"});
  }
  StageBackup();

  const RunResult run = RunRestore();
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(MessageCount(run), 1) << run.err;
  EXPECT_NE(run.err.find("m_view"), std::string::npos) << run.err;

  const std::map<std::string, std::string> side_rows = {
      {"a_first", "2"}, {"base", "3"}, {"z_last", "4"}};
  bool before_view = true;
  for (const std::string& table :
       Lines(Sql("Veskback", "SELECT TABLE_NAME FROM INFORMATION_SCHEMA.TABLES"))) {
    if (table == "m_view") {
      before_view = false;
      continue;
    }
    EXPECT_EQ(All("Vesk", table), Rowset{before_view ? side_rows.at(table) : "1"}) << table;
  }
}

// Quotes and closing brackets in the data folder, the staging root, and the names.
class SqlRestoreAwkwardNames : public SqlRestoreE2e {
 protected:
  SqlRestoreAwkwardNames() : SqlRestoreE2e(Folders("O'Brien's [data]", "it's root")) {}
};

TEST_F(SqlRestoreAwkwardNames, PathsAndNamesStayWellFormed) {
  const std::string table = "it's]a 'table'";
  MakeTable("Source", table, "[col'1] int NULL, [a]]b] nvarchar(10) NULL, [plain] int NULL",
            {"1, N'x''y', 5"});
  StageBackup();
  MakeTable("Vesk", table, "[a]]b] nvarchar(10) NULL, [col'1] int NULL", {"N'old', 0"});

  const RunResult run = RunRestore();
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(Select("Vesk", "SELECT [col'1], [a]]b] FROM " + Name(table)), Rowset{"1,x'y"});
  EXPECT_TRUE(Exists(data_ + "Veskback.mdf"));
  EXPECT_TRUE(Exists(data_ + "Veskback_log.ldf"));
}

}  // namespace
}  // namespace vesk
