// The object model over an open database: table definitions, fields, recordsets,
// workspace transactions and closing.

#include <gtest/gtest.h>

#include "dataaccess/jet/engine.h"
#include "tests/jet/jet_test_util.h"

namespace vesk::jet_test {
namespace {

using test_support::TempDir;

// Each test builds a file through Make, drives it through the dao interfaces and checks rows,
// object state or error numbers, where FailureNumber gives 0 for a call that throws nothing.
// Databases opened through the fixture's one engine share a single transaction, so it may begin on
// one handle and end on another. Handles are local to a test and are gone before the engine, which
// in turn is destroyed before the temporary folder it was declared after.
class JetObjectsTest : public ::testing::Test {
 protected:
  // MakeDatabase runs the statements through an engine of its own and closes the file, so what the
  // test sees through engine_ was read back from disk, not left over from creation.
  std::unique_ptr<dao::Database> Make(const std::string& name,
                                      const std::vector<std::string>& statements) {
    MakeDatabase(dir_ / name, statements);
    return engine_->OpenDatabase(dir_ / name, Connect(""));
  }

  // The index is an int16_t because the collection is also looked up by name; this type selects
  // the lookup by position.
  static std::vector<std::string> Names(dao::TableDefs& defs) {
    std::vector<std::string> names;
    for (std::int16_t i = 0; i < defs.Count(); ++i) names.push_back(defs[i].Name());
    return names;
  }

  TempDir dir_;
  std::unique_ptr<dao::DBEngine> engine_ = jet::CreateEngine();
};

TEST_F(JetObjectsTest, TableDefsListSystemTablesFirstThenCreationOrder) {
  // Only the engine's own two tables come first. MSysLocal and msysNotes look like system names
  // but stay where they were created, and dropping alpha leaves no gap, so beta lands at position
  // 5: two system tables, then zeta, MSysLocal, msysNotes.
  auto db = Make("order.mdb", {"CREATE TABLE zeta (a LONG)", "CREATE TABLE alpha (a LONG)",
                               "CREATE TABLE MSysLocal (a LONG)", "CREATE TABLE msysNotes (a LONG)",
                               "DROP TABLE alpha", "CREATE TABLE beta (a LONG)"});
  EXPECT_EQ(Names(db->TableDefs()), (std::vector<std::string>{"MSysObjects", "MSysSecurity", "zeta",
                                                              "MSysLocal", "msysNotes", "beta"}));
  // The order is the file's, not the session's: a fresh engine sees the same.
  db->Close();
  auto again = jet::CreateEngine()->OpenDatabase(dir_ / "order.mdb", Connect(""));
  EXPECT_EQ(Names(again->TableDefs())[5], "beta");
}

TEST_F(JetObjectsTest, LookupsByPositionAndByName) {
  auto db = Make("lookup.mdb", {"CREATE TABLE Orders (OrderId LONG NOT NULL, [Ship To] TEXT(20))"});
  dao::TableDefs& defs = db->TableDefs();
  // Lookup ignores case, but Name() returns the spelling given in CREATE TABLE.
  EXPECT_EQ(defs["orders"].Name(), "Orders");
  dao::Fields& fields = defs["Orders"].Fields();
  EXPECT_EQ(fields.Count(), 2);
  EXPECT_EQ(fields["ORDERID"].Name(), "OrderId");
  EXPECT_EQ(fields["ship to"].Type(), dao::dbText);
  EXPECT_EQ(fields[1].Name(), "Ship To");

  // Valid table positions are 0 to 2, the two system tables and Orders, so 3 is the first one past
  // the end. "Order" and "Ship" are beginnings of real names and must still fail: a name matches
  // whole or not at all. A field reached through a definition has no row behind it, hence 3219 for
  // its value.
  const struct {
    const char* what;
    std::function<void()> call;
    long number;
  } failures[] = {
      {"table position past the end", [&] { defs[static_cast<std::int16_t>(3)]; }, 3265},
      {"negative table position", [&] { defs[static_cast<std::int16_t>(-1)]; }, 3265},
      {"absent table name", [&] { defs["Order"]; }, 3265},
      {"absent field name", [&] { fields["Ship"]; }, 3265},
      {"field position past the end", [&] { fields[static_cast<std::int16_t>(2)]; }, 3265},
      {"value of a definition's field", [&] { fields[0].Value(); }, 3219},
      {"recordset on an absent table", [&] { db->OpenRecordset("Nothing"); }, 3078},
      {"query on an absent table", [&] { db->OpenRecordset("SELECT * FROM Nothing"); }, 3078},
      {"unknown recordset option", [&] { db->OpenRecordset("Orders", 4); }, 3001},
      {"action query as a recordset", [&] { db->OpenRecordset("DELETE FROM Orders"); }, 3219},
      {"select query executed", [&] { db->Execute("SELECT * FROM Orders"); }, 3065},
  };
  for (const auto& f : failures) {
    SCOPED_TRACE(f.what);
    EXPECT_EQ(FailureNumber(f.call), f.number);
  }
}

TEST_F(JetObjectsTest, DefinitionsHandedOutStayValidAcrossSchemaChanges) {
  auto db = Make("stable.mdb", {"CREATE TABLE a (x LONG)"});
  dao::TableDef& a = db->TableDefs()["a"];
  dao::Field& x = a.Fields()["x"];
  db->Execute("CREATE TABLE b (y LONG)");
  db->Execute("DROP TABLE a");
  db->Execute("CREATE TABLE a (z TEXT(5), x DOUBLE)");
  // Two system tables plus b and the new a; the dropped a is no longer counted.
  EXPECT_EQ(db->TableDefs().Count(), 4);
  EXPECT_EQ(x.Name(), "x");  // the old object is still there to read
  // A table created again under the same name takes over the existing TableDef object, so a
  // reference held by a caller then shows the new fields: x is now a double, and z stands before
  // it.
  EXPECT_EQ(&db->TableDefs()["a"], &a);
  EXPECT_EQ(a.Fields()["x"].Type(), dao::dbDouble);
  EXPECT_EQ(a.Fields()[0].Name(), "z");
}

TEST_F(JetObjectsTest, RecordCountRightAfterOpening) {
  auto db = Make("count.mdb", {"CREATE TABLE empty (a LONG)", "CREATE TABLE three (a LONG)",
                               "INSERT INTO three VALUES (1)", "INSERT INTO three VALUES (2)",
                               "INSERT INTO three VALUES (3)"});
  struct Case {
    const char* source;
    int options;
    long count;  // right after opening; -1: above 0
    bool eof;
  };
  // A table opened by name, bare or in brackets, knows its exact count at once. A query with rows
  // promises only a count above 0 until it has been walked, while an empty one reports 0 and
  // starts at its end.
  const Case cases[] = {
      {"SELECT * FROM empty", 0, 0, true},   {"empty", dao::dbDenyRead, 0, true},
      {"SELECT * FROM three", 0, -1, false}, {"SELECT * FROM three WHERE a > 5", 0, 0, true},
      {"three", dao::dbDenyRead, 3, false},  {"[three]", 0, 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    auto rs = db->OpenRecordset(c.source, c.options);
    if (c.count < 0) {
      EXPECT_GT(rs->RecordCount(), 0);
    } else {
      EXPECT_EQ(rs->RecordCount(), c.count);
    }
    EXPECT_EQ(rs->Eof(), c.eof);
  }
}

TEST_F(JetObjectsTest, RecordsetWalksToItsEndAndStops) {
  auto db = Make("walk.mdb", {"CREATE TABLE t (a LONG, b TEXT(5))", "INSERT INTO t VALUES (1, 'x')",
                              "INSERT INTO t VALUES (2, NULL)"});
  auto rs = db->OpenRecordset("SELECT a, b FROM t ORDER BY a");
  EXPECT_EQ(rs->Fields()["A"].Value(), Variant::Long(1));
  rs->MoveNext();
  EXPECT_TRUE(rs->Fields()["b"].Value().IsNull());
  rs->MoveNext();
  EXPECT_TRUE(rs->Eof());
  // Having walked to the end, the recordset of a query knows its full count.
  EXPECT_EQ(rs->RecordCount(), 2);
  EXPECT_EQ(FailureNumber([&] { rs->Fields()["a"].Value(); }), 3021);
  // The MoveNext that leaves the last row is allowed and sets Eof; one more from there fails, as
  // does reading a value with no current row.
  EXPECT_EQ(FailureNumber([&] { rs->MoveNext(); }), 3021);
  rs->Close();
  EXPECT_EQ(FailureNumber([&] { rs->Eof(); }), 3420);

  // Closing the database closes what is open on it.
  auto open = db->OpenRecordset("t");
  // The reference points into the recordset, so `open` must stay alive here; closing the database
  // closes it without destroying it, and the field can still answer with an error.
  dao::Field& a = open->Fields()["a"];
  db->Close();
  EXPECT_EQ(FailureNumber([&] { a.Value(); }), 3420);
  EXPECT_EQ(FailureNumber([&] { db->TableDefs(); }), 3420);
}

TEST_F(JetObjectsTest, SameFileOpenedTwiceStaysOpenUntilBothClose) {
  auto first = Make("twice.mdb", {"CREATE TABLE t (a LONG)"});
  auto second = engine_->OpenDatabase(dir_ / "twice.mdb", Connect(""));
  first->Execute("INSERT INTO t VALUES (1)");
  // The second handle must keep working after this, so closing one handle may not close the file
  // for the other.
  first->Close();
  second->Execute("INSERT INTO t VALUES (2)");
  EXPECT_EQ(Query(*second, "SELECT COUNT(*) FROM t"), (Rows{{"2"}}));

  // Closed inside a transaction and opened again before it ends: one attachment still.
  second->BeginTrans();
  second->Execute("INSERT INTO t VALUES (3)");
  second->Close();
  // The insert of 3 is still uncommitted here. The third handle joins the same transaction, so its
  // CommitTrans also keeps the row written through the closed second handle: rows 1 to 4 make the
  // count of 4.
  auto third = engine_->OpenDatabase(dir_ / "twice.mdb", Connect(""));
  third->Execute("INSERT INTO t VALUES (4)");
  third->CommitTrans();
  EXPECT_EQ(Query(*third, "SELECT COUNT(*) FROM t"), (Rows{{"4"}}));
}

TEST_F(JetObjectsTest, TransactionsSpanEveryOpenDatabase) {
  auto one = Make("one.mdb", {"CREATE TABLE t (a LONG)", "INSERT INTO t VALUES (1)"});
  auto two = Make("two.mdb", {"CREATE TABLE t (a LONG)", "INSERT INTO t VALUES (1)"});
  one->BeginTrans();
  one->Execute("DELETE * FROM t");
  // No BeginTrans was called on two, yet its insert and its new table belong to the transaction
  // begun on one.
  two->Execute("INSERT INTO t VALUES (2)");
  two->Execute("CREATE TABLE extra (a LONG)");
  one->Rollback();
  EXPECT_EQ(Query(*one, "SELECT a FROM t"), (Rows{{"1"}}));
  EXPECT_EQ(Query(*two, "SELECT a FROM t"), (Rows{{"1"}}));
  // Two system tables and t: the rollback must also take extra out of the list of definitions, not
  // only out of the file.
  EXPECT_EQ(two->TableDefs().Count(), 3);

  two->BeginTrans();
  one->Execute("DELETE * FROM t");
  two->Execute("INSERT INTO t VALUES (2)");
  one->CommitTrans();
  EXPECT_TRUE(Query(*one, "SELECT a FROM t").empty());
  EXPECT_EQ(Query(*two, "SELECT a FROM t ORDER BY a"), (Rows{{"1"}, {"2"}}));

  // The commit above ended the only transaction, so there is nothing left to commit.
  EXPECT_EQ(FailureNumber([&] { one->CommitTrans(); }), 3034);
  one->BeginTrans();
  // Transactions do not nest, and beginning a second one through another database counts as
  // nesting too.
  EXPECT_EQ(FailureNumber([&] { two->BeginTrans(); }), 3003);
  // The expected 0 means success: a file that is already open may be opened again inside a
  // transaction.
  EXPECT_EQ(FailureNumber([&] { engine_->OpenDatabase(dir_ / "one.mdb", Connect("")); }), 0);
  one->Rollback();
}

TEST_F(JetObjectsTest, AFailingStatementChangesNothing) {
  auto db = Make("atomic.mdb", {"CREATE TABLE src (a LONG)", "CREATE TABLE t (a LONG PRIMARY KEY)",
                                "INSERT INTO src VALUES (1)", "INSERT INTO src VALUES (2)",
                                "INSERT INTO src VALUES (2)", "INSERT INTO t VALUES (9)"});
  // Source rows 1 and 2 fit, then the second 2 breaks the primary key. The rows already inserted
  // by the statement must go as well, leaving only 9.
  EXPECT_EQ(FailureNumber([&] { db->Execute("INSERT INTO t SELECT a FROM src"); }), 3022);
  EXPECT_EQ(Query(*db, "SELECT a FROM t"), (Rows{{"9"}}));

  // Inside a transaction the failed insert leaves the delete before it to the caller,
  // whose rollback restores the table.
  db->BeginTrans();
  db->Execute("DELETE * FROM t");
  // The table is empty by now, so the collision comes from the repeated 2 within src itself.
  EXPECT_EQ(FailureNumber([&] { db->Execute("INSERT INTO t SELECT a FROM src"); }), 3022);
  db->Rollback();
  EXPECT_EQ(Query(*db, "SELECT a FROM t"), (Rows{{"9"}}));
}

}  // namespace
}  // namespace vesk::jet_test
