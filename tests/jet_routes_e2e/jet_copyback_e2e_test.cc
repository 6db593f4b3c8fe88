// The events route and the Jet copy-back, run end to end: the built vesk-restore on Jet
// stand-in files made with veskdb. Only tmpdb/Veskevents.mdb is staged, so these runs
// also show that the events route runs without the data backup.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/jet_routes_e2e/world.h"

namespace vesk::test_support {
namespace {

class EventsRouteTest : public ::testing::Test {
 protected:
  explicit EventsRouteTest(const std::string& data_folder = "data") : world_(data_folder) {
    world_.JetCreate(live_);
    world_.JetCreate(staged_);
  }

  void Backup(const std::string& sql) { world_.JetExec(staged_, sql); }
  void LiveExec(const std::string& sql) { world_.JetExec(live_, sql); }
  std::string LiveRows(const std::string& table, const std::string& order_by) {
    return world_.JetQuery(live_, "SELECT * FROM " + table + " ORDER BY " + order_by);
  }

  // Runs the restore and checks that the staged file came through untouched.
  RunResult Restore() {
    const std::string before = ReadFile(staged_);
    RunResult r = world_.Restore();
    EXPECT_EQ(ReadFile(staged_), before) << "the staged events backup changed";
    return r;
  }

  World world_;
  const std::string live_ = world_.Live("Veskevents.mdb");
  const std::string staged_ = world_.Staged("Veskevents.mdb");
};

TEST_F(EventsRouteTest, RefillsEachTableByItsExactNameOverTheSharedFields) {
  Backup(
      "CREATE TABLE msysNotes (n LONG, note TEXT(20));"
      "INSERT INTO msysNotes VALUES (1, 'new one');"
      "INSERT INTO msysNotes VALUES (2, 'new two');"
      "CREATE TABLE Orders (id LONG);"
      "INSERT INTO Orders VALUES (7);"
      "CREATE TABLE letters (a LONG, b TEXT(10), c LONG);"
      "INSERT INTO letters VALUES (1, 'x', 10);"
      "INSERT INTO letters VALUES (2, 'y', 20);"
      "CREATE TABLE pay (id LONG, Amount LONG);"
      "INSERT INTO pay VALUES (1, 55);"
      "CREATE TABLE emptied (id LONG);"
      "CREATE TABLE version_control (v LONG);"
      "INSERT INTO version_control VALUES (2);"
      "CREATE TABLE backup_only (x LONG);"
      "INSERT INTO backup_only VALUES (3)");
  LiveExec(
      "CREATE TABLE msysNotes (n LONG, note TEXT(20));"
      "INSERT INTO msysNotes VALUES (9, 'old');"
      "CREATE TABLE orders (id LONG);"
      "INSERT INTO orders VALUES (1);"
      "CREATE TABLE letters (b TEXT(10), c LONG, d LONG);"
      "INSERT INTO letters VALUES ('old', 0, 99);"
      "CREATE TABLE pay (id LONG, amount LONG);"
      "INSERT INTO pay VALUES (9, 1);"
      "CREATE TABLE emptied (id LONG);"
      "INSERT INTO emptied VALUES (1);"
      "INSERT INTO emptied VALUES (2);"
      "CREATE TABLE version_control (v LONG);"
      "INSERT INTO version_control VALUES (1);"
      "CREATE TABLE live_only (x LONG);"
      "INSERT INTO live_only VALUES (5)");
  const std::vector<std::string> live_tables = world_.JetTables(live_);

  const RunResult r = Restore();
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");

  struct Expect {
    const char* table;
    const char* order_by;
    const char* rows;
  };
  const Expect expected[] = {
      // Only "MSys" in that case marks a system table.
      {"msysNotes", "n", "n,note\n1,new one\n2,new two\n"},
      // "Orders" is not "orders": no namesake, so nothing is done.
      {"orders", "id", "id\n1\n"},
      // a is not in the live table and d is not in the backup: d takes its default.
      {"letters", "c", "b,c,d\nx,10,\ny,20,\n"},
      // "Amount" is not "amount".
      {"pay", "id", "id,amount\n1,\n"},
      {"emptied", "id", "id\n"},
      // The data route's exclusions do not hold here.
      {"version_control", "v", "v\n2\n"},
      {"live_only", "x", "x\n5\n"},
  };
  for (const Expect& e : expected) {
    SCOPED_TRACE(e.table);
    EXPECT_EQ(LiveRows(e.table, e.order_by), e.rows);
  }
  // Nothing is created in the live file, and the engine's own tables were passed over.
  EXPECT_EQ(world_.JetTables(live_), live_tables);
}

TEST_F(EventsRouteTest, NamesThatNeedBracketsAreRefilledToo) {
  Backup(
      "CREATE TABLE [order details] ([unit price] LONG, [Order] LONG, qty LONG);"
      "INSERT INTO [order details] VALUES (250, 7, 3)");
  LiveExec(
      "CREATE TABLE [order details] ([unit price] LONG, [Order] LONG, qty LONG);"
      "INSERT INTO [order details] VALUES (100, 1, 1)");

  const RunResult r = Restore();
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(LiveRows("[order details]", "qty"), "unit price,Order,qty\n250,7,3\n");
}

// Yes and No are Jet SQL's constants, as True and False are: a table or field named so
// reads as a value unless it is bracketed.
TEST_F(EventsRouteTest, TablesAndFieldsNamedYesOrNoAreRefilledToo) {
  Backup(
      "CREATE TABLE [Yes] ([No] LONG, id LONG);"
      "INSERT INTO [Yes] VALUES (5, 1);"
      "CREATE TABLE [no] ([YES] TEXT(5), [no] LONG);"
      "INSERT INTO [no] VALUES ('new', 2)");
  LiveExec(
      "CREATE TABLE [Yes] ([No] LONG, id LONG);"
      "INSERT INTO [Yes] VALUES (9, 9);"
      "CREATE TABLE [no] ([YES] TEXT(5), [no] LONG);"
      "INSERT INTO [no] VALUES ('old', 1)");

  const RunResult r = Restore();
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(LiveRows("[Yes]", "id"), "No,id\n5,1\n");
  EXPECT_EQ(LiveRows("[no]", "[no]"), "YES,no\nnew,2\n");
}

TEST_F(EventsRouteTest, NoSharedFieldEndsTheRunBeforeThatTableIsEmptied) {
  // The walk goes by position: a_first before b_disjoint before c_last.
  Backup(
      "CREATE TABLE a_first (id LONG);"
      "INSERT INTO a_first VALUES (2);"
      "CREATE TABLE b_disjoint (x LONG);"
      "INSERT INTO b_disjoint VALUES (2);"
      "CREATE TABLE c_last (id LONG);"
      "INSERT INTO c_last VALUES (2)");
  LiveExec(
      "CREATE TABLE a_first (id LONG);"
      "INSERT INTO a_first VALUES (1);"
      "CREATE TABLE b_disjoint (X LONG);"
      "INSERT INTO b_disjoint VALUES (1);"
      "CREATE TABLE c_last (id LONG);"
      "INSERT INTO c_last VALUES (1)");
  ASSERT_EQ(world_.JetTables(staged_).size(), world_.JetTables(live_).size());

  const RunResult r = Restore();
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("b_disjoint"), std::string::npos) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_EQ(LiveRows("a_first", "id"), "id\n2\n");
  EXPECT_EQ(LiveRows("b_disjoint", "X"), "X\n1\n");
  EXPECT_EQ(LiveRows("c_last", "id"), "id\n1\n");
}

TEST_F(EventsRouteTest, AnInsertThatFailsHalfWayLeavesTheLiveTableAsItWas) {
  // The third backup row breaks the live table's NOT NULL after two rows went in.
  Backup(
      "CREATE TABLE keyed (id LONG, name TEXT(10));"
      "INSERT INTO keyed VALUES (5, 'five');"
      "INSERT INTO keyed VALUES (6, 'six');"
      "INSERT INTO keyed VALUES (7, NULL)");
  LiveExec(
      "CREATE TABLE keyed (id LONG PRIMARY KEY, name TEXT(10) NOT NULL);"
      "INSERT INTO keyed VALUES (1, 'one');"
      "INSERT INTO keyed VALUES (2, 'two')");
  const std::string live_before = LiveRows("keyed", "id");

  const RunResult r = Restore();
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err, "");
  EXPECT_EQ(LiveRows("keyed", "id"), live_before);
}

class ApostropheDataFolderTest : public EventsRouteTest {
 protected:
  ApostropheDataFolderTest() : EventsRouteTest("O'Brien's data") {}
};

TEST_F(ApostropheDataFolderTest, RowsArriveInTheLiveFileOfThatFolder) {
  Backup("CREATE TABLE notes (id LONG); INSERT INTO notes VALUES (2)");
  LiveExec("CREATE TABLE notes (id LONG); INSERT INTO notes VALUES (1)");

  const RunResult r = Restore();
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(LiveRows("notes", "id"), "id\n2\n");
}

}  // namespace
}  // namespace vesk::test_support
