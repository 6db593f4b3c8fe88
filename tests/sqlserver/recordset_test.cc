// Recordsets: reading query results, and adding rows one by one as the row copy does.

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <utility>

#include "dataaccess/sqlserver/errors.h"
#include "tests/sqlserver/instance_fixture.h"

namespace vesk::sqlserver::testing {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// Each test starts from a fresh display table holding ids 100 and 101. Rows are added through an
// ADO connection and checked with Run, so a check reads what reached the database, not what the
// recordset believes it holds.
class RecordsetTest : public InstanceTest {
 protected:
  void SetUp() override {
    CreateDatabase("Vesk");
    // The columns carry the cases below: name refuses NULL and more than ten letters, note has a
    // default, and ts is filled by the server. The INSERT names its columns because an explicit
    // value for ts is refused.
    Run("CREATE TABLE display (id int PRIMARY KEY, name nvarchar(10) NOT NULL, price money, "
        "shown datetime, note nvarchar(10) DEFAULT N'none', ts timestamp);"
        "INSERT INTO display (id, name) VALUES (100, 'old1'), (101, 'old2')",
        "Vesk");
    // Opened after CreateDatabase, since the connection string names the database.
    connection_ = OpenConnection(
        "Provider=MSOLEDBSQL;Server=.\\QUIRNA;Database=Vesk;Trusted_Connection=Yes;");
  }

  // Gives the caller an updatable recordset over the whole table. The keyset cursor and
  // pessimistic lock matter: the static, read-only one opened further down refuses AddNew.
  std::unique_ptr<ado::Recordset> OpenTarget() {
    auto rs = connection_->CreateRecordset();
    rs->Open("SELECT * FROM display", ado::adOpenKeyset, ado::adLockPessimistic, -1);
    return rs;
  }

  std::unique_ptr<ado::Connection> connection_;
};

TEST_F(RecordsetTest, AddsRowsToAnEmptiedTableWithDefaultsAndTimestamps) {
  connection_->BeginTrans();
  // Emptied inside the transaction and before OpenTarget, so the recordset starts with a count of
  // 0 and already at its end.
  connection_->Execute("TRUNCATE TABLE display", -1);
  auto rs = OpenTarget();
  EXPECT_EQ(rs->RecordCount(), 0);
  EXPECT_TRUE(rs->Eof());
  for (int i = 1; i <= 3; ++i) {
    rs->AddNew();
    rs->Fields()["ID"].SetValue(Variant::Long(i));  // names ignore case
    rs->Fields()["Name"].SetValue(Variant::Text("row " + std::to_string(i)));
    // Currency counts ten-thousandths, so row 2 holds 24690, which reads back as 2.4690.
    rs->Fields()["price"].SetValue(Variant::Money(Currency{i * 12345}));
    rs->Fields()["shown"].SetValue(Variant::Text("2009-07-14"));
    rs->Update();
    // The added row is the current one, timestamp included.
    EXPECT_EQ(rs->Fields()["id"].Value(), Variant::Long(i));
    // Nothing here assigns ts, so a binary value shows that Update brought back what the server
    // generated.
    EXPECT_EQ(rs->Fields()["ts"].Value().kind(), Variant::Kind::kBinary);
  }
  EXPECT_EQ(rs->RecordCount(), 3);
  rs->Close();
  connection_->CommitTrans();

  EXPECT_EQ(Run("SELECT id, name, price, shown, note FROM display ORDER BY id", "Vesk"),
            (Rows{{"1", "row 1", "1.2345", "2009-07-14 00:00:00", "none"},
                  {"2", "row 2", "2.4690", "2009-07-14 00:00:00", "none"},
                  {"3", "row 3", "3.7035", "2009-07-14 00:00:00", "none"}}));
  // The set drops duplicates, so a size of 3 proves three different stamps; its order also makes
  // the last element the greatest.
  std::set<std::string> stamps;
  for (const auto& row : Run("SELECT ts FROM display", "Vesk")) stamps.insert(row[0]);
  EXPECT_EQ(stamps.size(), 3u);
  EXPECT_EQ(stamps.count("NULL"), 0u);
  // Rowversions keep growing across connections and transactions.
  Run("INSERT INTO display (id, name) VALUES (4, 'four')", "Vesk");
  const std::string later = Run("SELECT ts FROM display WHERE id = 4", "Vesk")[0][0];
  // This compares text, which follows the order of the stamps only while they are all printed at
  // the same width.
  EXPECT_GT(later, *stamps.rbegin());
}

TEST_F(RecordsetTest, ARejectedRowLeavesNothingBehind) {
  // The message is a part of the error text, and must appear both in an error thrown by fill and
  // in the one from Update.
  struct Case {
    const char* what;
    std::function<void(ado::Recordset&)> fill;
    const char* message;
  };
  const Case cases[] = {
      {"NOT NULL column left out",
       [](ado::Recordset& rs) { rs.Fields()["id"].SetValue(Variant::Long(7)); },
       "Cannot insert the value NULL into column 'name'"},
      {"duplicate key",
       [](ado::Recordset& rs) {
         // SetUp already stored a row with id 100.
         rs.Fields()["id"].SetValue(Variant::Long(100));
         rs.Fields()["name"].SetValue(Variant::Text("dup"));
       },
       "Violation of PRIMARY KEY constraint"},
      {"text too long",
       [](ado::Recordset& rs) {
         rs.Fields()["id"].SetValue(Variant::Long(8));
         rs.Fields()["name"].SetValue(Variant::Text("far too long for ten"));
       },
       "String or binary data would be truncated in table 'Vesk.dbo.display', column 'name'. "
       "Truncated value: 'far too lo'."},
      {"bad date text",
       [](ado::Recordset& rs) {
         rs.Fields()["id"].SetValue(Variant::Long(9));
         rs.Fields()["name"].SetValue(Variant::Text("x"));
         rs.Fields()["shown"].SetValue(Variant::Text("2009-13-45x"));
       },
       "Conversion failed when converting date and/or time from character string."},
      {"explicit timestamp",
       [](ado::Recordset& rs) {
         rs.Fields()["id"].SetValue(Variant::Long(10));
         rs.Fields()["name"].SetValue(Variant::Text("x"));
         rs.Fields()["ts"].SetValue(Variant::Binary({1, 2, 3, 4, 5, 6, 7, 8}));
       },
       "Cannot insert an explicit value into a timestamp column."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto rs = OpenTarget();
    rs->AddNew();
    // The failure comes at the assignment or at Update; either way Update adds nothing.
    try {
      // A throw ends fill early, so in each case the assignment at fault comes last and the others
      // are already made.
      c.fill(*rs);
    } catch (const Error& e) {
      EXPECT_NE(e.Description().find(c.message), std::string::npos) << e.Description();
    }
    // Update has to fail even when the assignment already did: the failed value stays with the
    // pending row, so a caller that ignored the first error cannot store a row without it.
    ExpectError([&] { rs->Update(); }, c.message);
    rs->Close();
    EXPECT_EQ(Run("SELECT id FROM display ORDER BY id", "Vesk"), (Rows{{"100"}, {"101"}}));
  }
}

// Each row starts empty, whatever the row before assigned: a column left out takes its
// default, a shorter text keeps nothing of a longer one before it, and a value that
// failed to convert stops failing once the field is assigned again.
TEST_F(RecordsetTest, EachAddedRowStartsFromNothing) {
  connection_->BeginTrans();
  connection_->Execute("TRUNCATE TABLE display", -1);
  auto rs = OpenTarget();
  // Taken once and used for all three rows, so the reference must stay good across AddNew and
  // Update.
  ado::Fields& f = rs->Fields();
  rs->AddNew();
  f["id"].SetValue(Variant::Long(1));
  f["name"].SetValue(Variant::Text("long name"));
  f["price"].SetValue(Variant::Money(Currency{10000}));
  f["shown"].SetValue(Variant::DateTime(Date::FromParts(2009, 7, 14, 16, 30)));
  f["note"].SetValue(Variant::Text("first"));
  rs->Update();

  rs->AddNew();
  // Read before anything is assigned: the field must not still show "long name" from row 1.
  EXPECT_TRUE(f["name"].Value().IsNull());
  f["id"].SetValue(Variant::Long(2));
  f["name"].SetValue(Variant::Text("ab"));
  EXPECT_THROW(f["shown"].SetValue(Variant::Text("2009-13-45")), Error);
  // This second assignment must clear the failure just recorded, or Update would throw as it does
  // for a rejected row.
  f["shown"].SetValue(Variant::Text("2010-01-03"));
  rs->Update();

  // Row 3 leaves out price, shown and note, all of which row 1 had set: the first two must come
  // back NULL and note must take its default.
  rs->AddNew();
  f["id"].SetValue(Variant::Long(3));
  f["name"].SetValue(Variant::Text("ab"));
  rs->Update();
  EXPECT_TRUE(f["price"].Value().IsNull());
  rs->Close();
  connection_->CommitTrans();

  EXPECT_EQ(Run("SELECT id, name, price, shown, note FROM display ORDER BY id", "Vesk"),
            (Rows{{"1", "long name", "1.0000", "2009-07-14 16:30:00", "first"},
                  {"2", "ab", "NULL", "2010-01-03 00:00:00", "none"},
                  {"3", "ab", "NULL", "NULL", "none"}}));
}

// The transaction holds a truncation, one good row and one refused row, and a single rollback must
// undo them all.
TEST_F(RecordsetTest, RollbackBringsBackTheRowsOfATruncatedTable) {
  connection_->BeginTrans();
  connection_->Execute("TRUNCATE TABLE display", -1);
  auto rs = OpenTarget();
  rs->AddNew();
  rs->Fields()["id"].SetValue(Variant::Long(1));
  rs->Fields()["name"].SetValue(Variant::Text("new"));
  rs->Update();
  rs->AddNew();
  // Repeats the key just added, so this Update fails while the transaction is open; RollbackTrans
  // must still work after it.
  rs->Fields()["id"].SetValue(Variant::Long(1));
  rs->Fields()["name"].SetValue(Variant::Text("again"));
  EXPECT_THROW(rs->Update(), Error);
  rs->Close();
  connection_->RollbackTrans();
  EXPECT_EQ(Run("SELECT id, name FROM display ORDER BY id", "Vesk"),
            (Rows{{"100", "old1"}, {"101", "old2"}}));
  // The rollback ended the transaction, so there is nothing left to commit.
  EXPECT_THROW(connection_->CommitTrans(), Error);
}

TEST_F(RecordsetTest, AddsRowsOutsideATransactionAtOnce) {
  auto rs = OpenTarget();
  EXPECT_EQ(rs->RecordCount(), 2);
  rs->AddNew();
  // Positions count from zero in table order: 0 is id and 1 is name.
  rs->Fields()[std::int16_t{0}].SetValue(Variant::Integer(5));
  rs->Fields()[std::int16_t{1}].SetValue(Variant::Text("five"));
  rs->Update();
  // Another connection sees it while this recordset is still open.
  EXPECT_EQ(Run("SELECT name, note FROM display WHERE id = 5", "Vesk"), (Rows{{"five", "none"}}));
  EXPECT_EQ(rs->RecordCount(), 3);
}

TEST_F(RecordsetTest, StaticRecordsetReadsRowsInOrder) {
  auto rs = connection_->CreateRecordset();
  rs->Open("SELECT name AS n, id FROM display ORDER BY id DESC", ado::adOpenStatic,
           ado::adLockReadOnly, -1);
  EXPECT_EQ(rs->RecordCount(), 2);
  ASSERT_EQ(rs->Fields().Count(), 2);
  EXPECT_EQ(rs->Fields()[std::int16_t{0}].Name(), "n");
  std::vector<std::string> names;
  while (!rs->Eof()) {
    // "N" finds the alias n, as names ignore case here too.
    names.push_back(rs->Fields()["N"].Value().AsText());
    EXPECT_EQ(rs->Fields()["id"].Value().kind(), Variant::Kind::kLong);
    rs->MoveNext();
  }
  EXPECT_EQ(names, (std::vector<std::string>{"old2", "old1"}));
  // The loop stopped past the last row, so the field is found but has no current row to read from.
  // The next two fail earlier, at the lookup; position 2 is one past the last of two columns.
  EXPECT_EQ(ExpectError([&] { rs->Fields()["id"].Value(); }, "Either BOF or EOF is True"), 3021);
  EXPECT_EQ(ExpectError([&] { rs->Fields()["nope"]; }, "Item cannot be found"), 3265);
  EXPECT_EQ(ExpectError([&] { rs->Fields()[std::int16_t{2}]; }, "Item cannot be found"), 3265);
  EXPECT_EQ(ExpectError([&] { rs->AddNew(); }, "does not support updating"), 3251);
  rs->Close();
  EXPECT_EQ(rs->State(), ado::adStateClosed);
  EXPECT_EQ(ExpectError([&] { rs->RecordCount(); }, "object is closed"), 3704);
}

TEST_F(RecordsetTest, ARecordsetOutlivingItsConnectionFailsCleanly) {
  auto rs = OpenTarget();
  rs->AddNew();
  rs->Fields()["id"].SetValue(Variant::Long(1));
  // Closed with a row half filled, which must never reach the table.
  connection_->Close();
  // Every step of a row copy fails on its own call, and nothing is added.
  const std::pair<const char*, std::function<void()>> steps[] = {
      {"assignment", [&] { rs->Fields()["name"].SetValue(Variant::Text("x")); }},
      {"Update", [&] { rs->Update(); }},
      {"AddNew", [&] { rs->AddNew(); }},
  };
  for (const auto& [what, step] : steps) {
    SCOPED_TRACE(what);
    EXPECT_EQ(ExpectError(step, "the recordset's connection was closed"), 3704);
  }
  // Close itself must not throw without a connection. Afterwards the number is still 3704, but the
  // message speaks of the recordset, not its connection.
  rs->Close();
  EXPECT_EQ(ExpectError([&] { rs->AddNew(); }, "object is closed"), 3704);
  EXPECT_EQ(Run("SELECT id FROM display ORDER BY id", "Vesk"), (Rows{{"100"}, {"101"}}));
}

// The text slots are reused from row to row: each row's text arrives whole, whatever
// the length of the one before.
TEST_F(RecordsetTest, TextSlotsTakeEachRowsTextWhole) {
  Run("CREATE TABLE notes (id int PRIMARY KEY, short_text nvarchar(10), long_text "
      "nvarchar(max))",
      "Vesk");
  struct Row {
    const char* short_text;  // nullptr: left unassigned
    std::string long_text;
  };
  // The order is the test: long_text goes through 0, 300, 1, 40, 10 and 0 characters, so both
  // growing and shrinking are covered. The accented row shows that nvarchar(10) limits letters,
  // not bytes.
  const Row rows[] = {
      {"", ""},
      {"ab", std::string(300, 'x')},
      {"abcdefghij", "y"},
      {"\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9",
       std::string(40, 'z')},  // ten letters in twenty bytes
      {nullptr, "unassigned"},
      {"c", ""},
  };
  auto rs = connection_->CreateRecordset();
  rs->Open("SELECT * FROM notes", ado::adOpenKeyset, ado::adLockPessimistic, -1);
  ado::Fields& f = rs->Fields();
  Rows expected;
  int id = 0;
  for (const Row& row : rows) {
    // The trace also advances id, so the first row gets 1; removing it would give every row id 0.
    SCOPED_TRACE(++id);
    rs->AddNew();
    f["id"].SetValue(Variant::Long(id));
    f["long_text"].SetValue(Variant::Text(row.long_text));
    // Skipped, not set to an empty text: row 5 must read NULL, with nothing left of row 4, while
    // the empty text of row 1 stays distinct from NULL.
    if (row.short_text != nullptr) f["short_text"].SetValue(Variant::Text(row.short_text));
    rs->Update();
    expected.push_back(
        {std::to_string(id), row.short_text ? row.short_text : "NULL", row.long_text});
  }
  rs->Close();
  EXPECT_EQ(Run("SELECT id, short_text, long_text FROM notes ORDER BY id", "Vesk"), expected);
}

}  // namespace
}  // namespace vesk::sqlserver::testing
