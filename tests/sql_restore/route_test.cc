// The route's control flow against an in-memory server double: which statements go to
// which connection in which order, and what the failure handler leaves behind.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/error.h"
#include "routes/sql_restore/restore_sql_backup.h"
#include "routes/sql_restore/sql_text.h"

namespace vesk::routes {
namespace {

using Columns = std::vector<std::pair<std::string, std::string>>;  // name, DATA_TYPE
// Columns are a vector because their order counts: it decides the column order of the INSERT that
// the route builds.
struct FakeTable {
  std::string name;
  Columns columns;
};

// Both catalogues and a log of what reached the server, "master: ..." or "data: ...".
struct FakeServer {
  // side stands for the catalogue of veskback and live for that of vesk. The tests fill both
  // before a run, and the doubles below hold references to this one server, so all connections
  // write to the same log.
  std::vector<FakeTable> side;
  std::vector<FakeTable> live;
  std::vector<std::string> log;
  // The key is the full entry with its connection prefix. An entry stays refused each time it
  // comes up, since nothing removes it during a run.
  std::map<std::string, Error> refuse;  // logged entry -> the server's answer
  std::set<std::string> open;           // connections open at this moment

  void Call(const std::string& entry) {
    // Logged before the refusal is looked up, so a statement that the server turns down still
    // shows in the log. The expected tails of the failure test rely on that.
    log.push_back(entry);
    if (auto it = refuse.find(entry); it != refuse.end()) throw it->second;
  }
};

using Row = std::map<std::string, Variant>;

class FakeField : public ado::Field {
 public:
  FakeField(std::string name, Variant value) : name_(std::move(name)), value_(std::move(value)) {}
  std::string Name() const override { return name_; }
  Variant Value() const override { return value_; }
  void SetValue(const Variant&) override { throw Error(3251, "read-only"); }

 private:
  std::string name_;
  Variant value_;
};

class FakeFields : public ado::Fields {
 public:
  // Only a pointer is kept, so the row must outlive this object. FakeRecordset owns both and adds
  // no rows once Open has returned.
  explicit FakeFields(const Row* row) : row_(row) {}
  std::int16_t Count() const override { return static_cast<std::int16_t>(row_->size()); }
  ado::Field& Item(std::int16_t) override { throw Error(5, "by position: not used"); }
  ado::Field& Item(const std::string& name) override {
    for (const auto& [key, value] : *row_) {
      // Field names match without regard to case, as in ADO. The four-iterator form of equal also
      // compares lengths, so "NAME" does not match "TABLE_NAME"; the casts keep tolower defined
      // for negative char values.
      if (std::equal(key.begin(), key.end(), name.begin(), name.end(), [](char a, char b) {
            return std::tolower(static_cast<unsigned char>(a)) ==
                   std::tolower(static_cast<unsigned char>(b));
          })) {
        return held_.emplace_back(key, value);
      }
    }
    throw Error(3265, "Item cannot be found: " + name);
  }

 private:
  const Row* row_;
  std::vector<FakeField> held_;
};

class FakeRecordset : public ado::Recordset {
 public:
  FakeRecordset(FakeServer& server, std::string connection)
      : server_(server), connection_(std::move(connection)) {}

  // Fills the rows by comparing the query text with what sql_text builds for each known table, so
  // no SQL is parsed. A query that matches nothing leaves the recordset empty, which is how a
  // missing table looks: LiveTableQuery("side_only") finds no live table of that name, and Eof()
  // is true at once.
  void Open(const std::string& source, int cursor, int lock, long) override {
    if (cursor != ado::adOpenStatic || lock != ado::adLockReadOnly) {
      throw Error(5, "catalogue reads are static and read-only");
    }
    // Comes before the rows are filled, so a refused query throws with the recordset still empty.
    server_.Call(connection_ + ": " + source);
    if (source == sql_text::kSideTablesQuery) {
      for (const auto& t : server_.side) rows_.push_back({{"TABLE_NAME", Variant::Text(t.name)}});
      return;
    }
    for (const auto& t : server_.live) {
      if (source == sql_text::LiveTableQuery(t.name)) {
        rows_.push_back({{"TABLE_NAME", Variant::Text(t.name)}});
      }
    }
    // The keys are the lower-case database names that the tests also expect in the column queries.
    // Another spelling in the route would match no table here and yield no columns.
    for (const auto& [db, tables] :
         {std::pair{"vesk", &server_.live}, {"veskback", &server_.side}}) {
      for (const auto& t : *tables) {
        if (source != sql_text::ColumnQuery(db, t.name)) continue;
        for (const auto& [name, type] : t.columns) {
          rows_.push_back(
              {{"COLUMN_NAME", Variant::Text(name)}, {"DATA_TYPE", Variant::Text(type)}});
        }
      }
    }
  }
  long RecordCount() override { return static_cast<long>(rows_.size()); }
  bool Eof() override { return pos_ >= rows_.size(); }
  void MoveNext() override { ++pos_; }
  void AddNew() override { throw Error(5, "not used"); }
  void Update() override { throw Error(5, "not used"); }
  ado::Fields& Fields() override {
    // emplace destroys the previous view and builds one on the current row, so a reference to a
    // field is good only until the next call of Fields(). Past the last row, at() throws.
    fields_.emplace(&rows_.at(pos_));
    return *fields_;
  }
  // Not logged: the expected logs show the closing of connections, not of recordsets.
  void Close() override {}
  int State() const override { return ado::adStateOpen; }

 private:
  FakeServer& server_;
  std::string connection_;
  std::vector<Row> rows_;
  std::size_t pos_ = 0;
  std::optional<FakeFields> fields_;
};

class FakeConnection : public ado::Connection {
 public:
  FakeConnection(FakeServer& server, std::string name) : server_(server), name_(std::move(name)) {}

  // Called by the OpenSequence double after the server has accepted the open. A refused open
  // therefore leaves State() at 0, as a real connection would be.
  void MarkOpen() { server_.open.insert(name_); }
  void SetConnectionString(const std::string&) override {}
  std::string ConnectionString() const override { return ""; }
  void SetCommandTimeout(long) override {}
  long CommandTimeout() const override { return 120; }
  void Open(const std::string&, const std::string&, const std::string&, long) override {}
  void Execute(const std::string& text, long) override { server_.Call(name_ + ": " + text); }
  int State() const override { return server_.open.contains(name_) ? 1 : 0; }
  // Writes to the log directly and not through Call, so a close cannot be refused and the route's
  // cleanup can be seen to its end.
  void Close() override {
    server_.open.erase(name_);
    server_.log.push_back(name_ + ": close");
  }
  void BeginTrans() override { server_.Call(name_ + ": begin"); }
  void CommitTrans() override { server_.Call(name_ + ": commit"); }
  void RollbackTrans() override { server_.Call(name_ + ": rollback"); }
  // The recordset takes over the connection's name, so the log shows which connection a catalogue
  // read went through.
  std::unique_ptr<ado::Recordset> CreateRecordset() override {
    return std::make_unique<FakeRecordset>(server_, name_);
  }

 private:
  FakeServer& server_;
  std::string name_;
};

// The route's view of the disk is just the set of paths in files. Both existence checks answer
// from it, while copying and deleting do nothing.
class FakePlatform : public platform::Platform {
 public:
  std::set<std::string> files;
  std::string ProgramFolder() override { return "/prog/"; }
  std::string StagingRoot() override { return "/root/"; }
  bool PlainFileExists(const std::string& path) override { return files.contains(path); }
  bool FileOrFolderExists(const std::string& path) override { return files.contains(path); }
  bool SameFile(const std::string& a, const std::string& b) override { return a == b; }
  void CopyFile(const std::string&, const std::string&) override {}
  void DeleteFile(const std::string&) override {}
  void CheckCopyFile(const std::string&, const std::string&) override {}
  void CheckDeleteFile(const std::string&) override {}
  void ClearAbandonedTemporaries(const std::string&) override {}
  void MessageBox(const std::string&) override {}
  std::string Setting(const std::string&) override { return ""; }
};

const std::string kRestore =
    "master: " + sql_text::RestoreStatement("/root/tmpdb/Vesk.bak", "/data/");

class RouteTest : public ::testing::Test {
 protected:
  RouteTest() : ctx_{platform_, "/data/", "MSOLEDBSQL", "", {}, {}, {}, {}} {
    platform_.files = {"/data/Vesk.mdf", "/data/Veskback.mdf", "/root/tmpdb/Vesk.bak"};
    ctx_.NewConnection = [this]() -> std::unique_ptr<ado::Connection> {
      // Names go by order of creation: the first connection is "master", a later one "data". A
      // test that runs the route more than once must set connections_ back to 0, or its first
      // connection would be called "data".
      return std::make_unique<FakeConnection>(server_, ++connections_ == 1 ? "master" : "data");
    };
    ctx_.OpenSequence = [this](ado::Connection& c, SqlDatabase target) {
      // Taken from the requested target, not from the connection object, so the logged open shows
      // which database the route asked for.
      const std::string name = target == SqlDatabase::kMaster ? "master" : "data";
      // Throws if the test refuses this entry, and MarkOpen is then not reached.
      server_.Call(name + ": open");
      static_cast<FakeConnection&>(c).MarkOpen();
    };
    ctx_.ShowFailure = [this](const std::string& text) {
      shown_.push_back(text);
      // The message comes first; the connections are closed only after it.
      EXPECT_EQ(server_.log.back().find(": close"), std::string::npos);
    };
  }

  bool Run() { return RestoreSQLBackup(ctx_, "/root/tmpdb/Vesk.bak"); }

  FakePlatform platform_;
  FakeServer server_;
  RunContext ctx_;
  int connections_ = 0;
  std::vector<std::string> shown_;
};

TEST_F(RouteTest, PreconditionsDecideWhetherAnythingIsOpened) {
  // A missing data file gives false before a connection is made. A missing backup gives true:
  // master is opened and closed with no statement in between.
  const struct {
    const char* missing;
    bool result;
    std::vector<std::string> log;
  } cases[] = {
      {"/data/Vesk.mdf", false, {}},
      {"/data/Veskback.mdf", false, {}},
      {"/root/tmpdb/Vesk.bak", true, {"master: open", "master: close"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.missing);
    // Put back in full each time, since the previous case erased one of the three.
    platform_.files = {"/data/Vesk.mdf", "/data/Veskback.mdf", "/root/tmpdb/Vesk.bak"};
    platform_.files.erase(c.missing);
    server_.log.clear();
    connections_ = 0;
    EXPECT_EQ(Run(), c.result);
    EXPECT_EQ(server_.log, c.log);
    EXPECT_TRUE(shown_.empty());
  }
}

TEST_F(RouteTest, EachSharedTableIsMatchedThenRefilledInOneTransaction) {
  // The two tables named t hold the same columns in opposite order. The INSERT expected below
  // follows the backup's order, a then B, and leaves out rv because it is a timestamp.
  server_.side = {{"t", {{"a", "int"}, {"rv", "timestamp"}, {"B", "nvarchar"}}},
                  {"dexo_template", {{"a", "int"}}},
                  {"side_only", {{"a", "int"}}},
                  {"version_control", {{"a", "int"}}}};
  server_.live = {{"t", {{"B", "nvarchar"}, {"rv", "timestamp"}, {"a", "int"}}},
                  {"dexo_template", {{"a", "int"}}},
                  {"version_control", {{"a", "int"}}}};
  EXPECT_TRUE(Run());
  EXPECT_TRUE(shown_.empty());
  // The whole sequence counts. dexo_template and version_control do not appear, as they are passed
  // over before a query is sent for them. side_only costs one live lookup and no more. Both column
  // lists are read before the transaction begins, and data closes before master.
  const std::vector<std::string> expected = {
      "master: open",
      kRestore,
      "data: open",
      "master: " + std::string(sql_text::kSideTablesQuery),
      "master: " + sql_text::LiveTableQuery("t"),
      "master: " + sql_text::ColumnQuery("vesk", "t"),
      "master: " + sql_text::ColumnQuery("veskback", "t"),
      "data: begin",
      "data: TRUNCATE TABLE [t]",
      "data: INSERT INTO [t] ([a],[B]) SELECT [a],[B] FROM Veskback.dbo.[t]",
      "data: commit",
      "master: " + sql_text::LiveTableQuery("side_only"),
      "data: close",
      "master: close",
  };
  EXPECT_EQ(server_.log, expected);
  EXPECT_TRUE(server_.open.empty());
}

TEST_F(RouteTest, AFailureIsShownOnceAndLeavesNothingOpen) {
  const std::string truncate = "data: TRUNCATE TABLE [t]";
  const std::string insert = "data: INSERT INTO [t] ([a]) SELECT [a] FROM Veskback.dbo.[t]";
  const struct {
    const char* what;
    // The live side of table t; the backup's t always has the single column a of type int. In the
    // last case the live a is a timestamp, so it does not count and nothing is left in common.
    Columns live_columns;
    std::map<std::string, Error> refuse;
    std::string message;
    // After a failure master closes before data, the reverse of a good run. When the open itself
    // is refused no close follows, because the connection never counted as open.
    std::vector<std::string> tail;  // the log's last entries
  } cases[] = {
      {"provider missing after the fallback",
       {{"a", "int"}},
       {{"master: open", Error(3706, "Provider cannot be found.")}},
       "Provider cannot be found.",
       {"master: open"}},
      {"restore refused",
       {{"a", "int"}},
       {{kRestore, Error(3201, "Cannot open backup device.")}},
       "Cannot open backup device.",
       {kRestore, "master: close"}},
      {"copy refused",
       {{"a", "int"}},
       {{insert, Error(515, "Cannot insert the value NULL.")}},
       "Cannot insert the value NULL.",
       {truncate, insert, "data: rollback", "master: close", "data: close"}},
      {"rollback refused too: the first failure is the one shown",
       {{"a", "int"}},
       {{truncate, Error(4712, "Cannot truncate a view.")},
        {"data: rollback", Error(3903, "No transaction is active.")}},
       "Cannot truncate a view.",
       {truncate, "data: rollback", "master: close", "data: close"}},
      {"no column in common: nothing emptied",
       {{"other", "int"}, {"a", "timestamp"}},
       {},
       "Table [t]: the live table and the backup's table have no column in common (timestamp "
       "columns apart); the live table was left unchanged.",
       {"master: " + sql_text::ColumnQuery("veskback", "t"), "master: close", "data: close"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh server drops the log, the refusals and the open connections of the case before.
    server_ = FakeServer{};
    // "later" comes after t and could be copied without trouble, so its state tells whether the
    // route went on after the failure.
    server_.side = {{"t", {{"a", "int"}}}, {"later", {{"a", "int"}}}};
    server_.live = {{"t", c.live_columns}, {"later", {{"a", "int"}}}};
    server_.refuse = c.refuse;
    connections_ = 0;
    shown_.clear();

    EXPECT_FALSE(Run());
    // Comparing the whole list also proves that there was one message, even where the rollback
    // fails as well.
    EXPECT_EQ(shown_, std::vector<std::string>{c.message});
    // Has to stop the test when the log is too short: the subtraction below would otherwise go
    // before its beginning.
    ASSERT_GE(server_.log.size(), c.tail.size());
    EXPECT_EQ(std::vector<std::string>(server_.log.end() - c.tail.size(), server_.log.end()),
              c.tail);
    EXPECT_TRUE(server_.open.empty());
    // The failure in t ends the walk, so the table after it is never emptied.
    EXPECT_EQ(std::count(server_.log.begin(), server_.log.end(), "data: TRUNCATE TABLE [later]"),
              0);
  }
}

}  // namespace
}  // namespace vesk::routes
