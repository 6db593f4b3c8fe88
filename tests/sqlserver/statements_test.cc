// The T-SQL subset on a real instance: the catalogue queries and the copy between
// databases that the restore route sends, definitions, and the server's errors.

#include <gtest/gtest.h>

#include "dataaccess/sqlserver/errors.h"
#include "tests/sqlserver/instance_fixture.h"

namespace vesk::sqlserver::testing {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// Runs table, view and database statements on a real instance and checks the stored data or the
// error afterwards. Most copy tests fill Veskback, the source, and pull its rows into Vesk, the
// target, through three-part names. Work that needs one lasting connection, such as a transaction,
// uses an ADO connection or a session held by the test, while Run handles setup and checks.
// ReadAll reads results through a recordset, the others compare what Run returns.
class StatementsTest : public InstanceTest {
 protected:
  // Both databases exist before any test body starts, and the transaction test at the end relies
  // on Veskback being older than its transaction.
  void SetUp() override {
    CreateDatabase("Vesk");
    CreateDatabase("Veskback", "Vesk");
  }
};

// Reads a static recordset as the route does: every row, fields by name.
Rows ReadAll(ado::Connection& c, const std::string& sql, const std::vector<std::string>& fields) {
  auto rs = c.CreateRecordset();
  // A static cursor knows its number of rows, which the RecordCount check below needs.
  rs->Open(sql, ado::adOpenStatic, ado::adLockReadOnly, -1);
  Rows rows;
  while (!rs->Eof()) {
    std::vector<std::string> row;
    // Looks the field up by name without regard to case: callers ask for table_name where the
    // server says TABLE_NAME.
    for (const std::string& f : fields) row.push_back(rs->Fields()[f].Value().ToDisplayText());
    rows.push_back(row);
    // Without this step the recordset never reaches its end and the loop does not stop.
    rs->MoveNext();
  }
  EXPECT_EQ(rs->RecordCount(), static_cast<long>(rows.size()));
  rs->Close();
  return rows;
}

// Follows the route step by step: list the tables, read the columns of both sides, then empty and
// refill the live table inside a transaction.
TEST_F(StatementsTest, CopiesATableBetweenDatabasesAsTheRestoreRouteDoes) {
  // Names are chosen to break careless quoting. In brackets a ] is doubled and a quote stays
  // single, so [it's]]t] means it's]t; in a string literal it is the other way round, N'it''s]t'.
  // The column live_only exists on this side alone.
  Run("CREATE TABLE [it's]]t] ([a'b] int PRIMARY KEY, [c]]d] nvarchar(10), ts timestamp, "
      "live_only int DEFAULT 9); INSERT INTO [it's]]t] ([a'b], [c]]d]) VALUES (50, N'old')",
      "Vesk");
  // Here side_only is the extra column, so the two tables overlap without being equal.
  Run("CREATE TABLE [it's]]t] ([a'b] int PRIMARY KEY, side_only bit, [c]]d] nvarchar(10), ts "
      "timestamp); INSERT INTO [it's]]t] ([a'b], side_only, [c]]d]) VALUES (1, 1, N'one'), "
      "(2, 0, N'two'); CREATE VIEW side_view AS SELECT [a'b] FROM [it's]]t]",
      "Veskback");

  // Connected to master, so each query below has to name the database it asks about.
  auto master = OpenConnection(
      "Provider=MSOLEDBSQL;Server=.\\QUIRNA;Database=master;Trusted_Connection=Yes;"
      "DataTypeCompatibility=80;");
  auto data =
      OpenConnection("Provider=MSOLEDBSQL;Server=.\\QUIRNA;AttachDBFilename=" + Path("Vesk.mdf") +
                     ";Database=Vesk;Trusted_Connection=Yes;DataTypeCompatibility=80;");
  EXPECT_EQ(ReadAll(*master, "SELECT * FROM Veskback.INFORMATION_SCHEMA.TABLES",
                    {"table_name", "TABLE_TYPE", "table_catalog", "TABLE_SCHEMA"}),
            (Rows{{"it's]t", "BASE TABLE", "Veskback", "dbo"},
                  {"side_view", "VIEW", "Veskback", "dbo"}}));
  EXPECT_EQ(
      ReadAll(*master, "SELECT * FROM Vesk.INFORMATION_SCHEMA.TABLES WHERE TABLE_NAME = N'IT''S]T'",
              {"TABLE_NAME"}),
      (Rows{{"it's]t"}}));
  // Columns come back in the order of their definition. Set against the next list, the two sides
  // share a'b, c]d and ts.
  EXPECT_EQ(ReadAll(*master,
                    "SELECT COLUMN_NAME, DATA_TYPE FROM vesk.INFORMATION_SCHEMA.COLUMNS WHERE "
                    "TABLE_NAME = N'it''s]t'",
                    {"COLUMN_NAME", "DATA_TYPE"}),
            (Rows{{"a'b", "int"}, {"c]d", "nvarchar"}, {"ts", "timestamp"}, {"live_only", "int"}}));
  EXPECT_EQ(ReadAll(*master,
                    "SELECT COLUMN_NAME, DATA_TYPE FROM veskback.INFORMATION_SCHEMA.COLUMNS "
                    "WHERE TABLE_NAME = N'it''s]t'",
                    {"column_name", "data_type"}),
            (Rows{{"a'b", "int"}, {"side_only", "bit"}, {"c]d", "nvarchar"}, {"ts", "timestamp"}}));

  // Keeps the emptying and the refilling together: a failure between them can be rolled back to
  // the old rows.
  data->BeginTrans();
  data->Execute("TRUNCATE TABLE [it's]]t]", -1);
  // Copies the shared columns except ts, because a timestamp column accepts no explicit value.
  // live_only is not listed either and so takes its default.
  data->Execute(
      "INSERT INTO [it's]]t] ([a'b],[c]]d]) SELECT [a'b],[c]]d] FROM Veskback.dbo.[it's]]t]", -1);
  data->CommitTrans();

  // Row 50 is gone, both rows of the copy are there, and each has 9 in live_only.
  EXPECT_EQ(Run("SELECT [a'b], [c]]d], live_only FROM [it's]]t] ORDER BY [a'b]", "Vesk"),
            (Rows{{"1", "one", "9"}, {"2", "two", "9"}}));
  // The server filled in ts by itself for the copied rows.
  for (const auto& row : Run("SELECT ts FROM [it's]]t]", "Vesk")) EXPECT_NE(row[0], "NULL");
}

// Tries the failing copy twice, inside a transaction and on its own, and expects row 99 to survive
// both.
TEST_F(StatementsTest, ACopyThatFailsLeavesTheTableAsItWas) {
  Run("CREATE TABLE t (id int PRIMARY KEY, code nvarchar(3)); INSERT INTO t VALUES (99, 'a')",
      "Vesk");
  // The first row fits nvarchar(3) and the second does not, so the copy fails only after a row has
  // been acceptable. Cut to three characters, 'much too long' gives the 'muc' in the message.
  Run("CREATE TABLE t (id int, code nvarchar(20)); INSERT INTO t VALUES (1, 'ok'), (2, "
      "'much too long')",
      "Veskback");
  auto data =
      OpenConnection("Provider=MSOLEDBSQL;Server=.\\QUIRNA;Database=Vesk;Trusted_Connection=Yes;");
  data->BeginTrans();
  data->Execute("TRUNCATE TABLE [t]", -1);
  ExpectError(
      [&] {
        data->Execute("INSERT INTO [t] ([id],[code]) SELECT [id],[code] FROM Veskback.dbo.[t]", -1);
      },
      "String or binary data would be truncated in table 'Vesk.dbo.t', column 'code'. Truncated "
      "value: 'muc'.");
  // The failed INSERT leaves the transaction open, and rolling back also undoes the TRUNCATE,
  // which brings row 99 back.
  data->RollbackTrans();
  EXPECT_EQ(Run("SELECT id, code FROM t", "Vesk"), (Rows{{"99", "a"}}));
  // The same copy without a transaction is still one statement: nothing of it stays.
  ExpectError(
      [&] {
        data->Execute("INSERT INTO [t] ([id],[code]) SELECT [id],[code] FROM Veskback.dbo.[t]", -1);
      },
      "truncated");
  // Still one row, so the 'ok' row that fitted was not kept.
  EXPECT_EQ(Run("SELECT COUNT(*) FROM t", "Vesk"), (Rows{{"1"}}));
}

TEST_F(StatementsTest, CopyConvertsBetweenColumnTypes) {
  Run("CREATE TABLE t (id nvarchar(5), amount decimal(10,2), at date)", "Vesk");
  Run("CREATE TABLE t (id int, amount money, at nvarchar(20)); INSERT INTO t VALUES (7, "
      "12.3456, N'2009-07-14 16:30')",
      "Veskback");
  // Without a column list the values are matched by position.
  Run("INSERT INTO t SELECT id, amount, at FROM Veskback.dbo.t", "Vesk");
  // The int became text, the money value 12.3456 was rounded to two decimals, and the date column
  // dropped the time 16:30.
  EXPECT_EQ(Run("SELECT * FROM t", "Vesk"), (Rows{{"7", "12.35", "2009-07-14"}}));
}

// Tables, views, columns and databases are each addressed in a different case from the one they
// were created with.
TEST_F(StatementsTest, CatalogueComparisonsIgnoreCase) {
  Run("CREATE TABLE Display (ID int, Name nvarchar(5)); INSERT INTO display (id, name) VALUES "
      "(1, 'Abc'), (2, 'xyz'); CREATE VIEW v AS SELECT name FROM DISPLAY WHERE id = 1",
      "Vesk");
  EXPECT_EQ(Run("SELECT table_type FROM VESK.information_schema.tables WHERE table_name = "
                "'DISPLAY' OR TABLE_NAME = 'V' ORDER BY table_name",
                "master"),
            (Rows{{"BASE TABLE"}, {"VIEW"}}));
  // Stored text compares without regard to case as well, so 'ABC' finds 'Abc'.
  EXPECT_EQ(Run("SELECT ID FROM display WHERE NAME = 'ABC'", "Vesk"), (Rows{{"1"}}));
  EXPECT_EQ(Run("SELECT * FROM V", "vesk"), (Rows{{"Abc"}}));
  // The view was written with name, but its column is reported as Name, the spelling of the table.
  EXPECT_EQ(Run("SELECT COLUMN_NAME, DATA_TYPE, ORDINAL_POSITION FROM "
                "Vesk.INFORMATION_SCHEMA.COLUMNS WHERE TABLE_NAME = 'v'"),
            (Rows{{"Name", "nvarchar", "1"}}));
}

// A constant is converted to the type of the column before comparing, so '20090801' works as a
// date and 'true' as a bit.
TEST_F(StatementsTest, WhereComparesInTheColumnsType) {
  Run("CREATE TABLE t (id int, at datetime, code char(4), amount money, flag bit); INSERT INTO "
      "t VALUES (1, '2009-07-14', 'ab', 1.5, 1), (2, '2010-01-03 10:00', NULL, 2, 0)",
      "Vesk");
  // 'ab' matches although char(4) pads the stored value with blanks. The row with a NULL code
  // satisfies neither code = 'ab' nor IS NOT NULL. In the last case row 1 passes by its id, while
  // row 2 has an early enough date but fails on the NULL.
  const std::pair<const char*, Rows> cases[] = {
      {"at = '2009-07-14'", {{"1"}}},
      {"at > '20090801'", {{"2"}}},
      {"code = 'ab'", {{"1"}}},
      {"code IS NULL", {{"2"}}},
      {"amount >= 1.75", {{"2"}}},
      {"flag = 'true' AND NOT id <> 1", {{"1"}}},
      {"id = 1 OR (at < '2011-01-01' AND code IS NOT NULL)", {{"1"}}},
  };
  for (const auto& [where, expected] : cases) {
    EXPECT_EQ(Run(std::string("SELECT id FROM t WHERE ") + where + " ORDER BY id", "Vesk"),
              expected)
        << where;
  }
  // The text is converted to int, not the column to text, so a word that is no number is an error
  // and not simply a mismatch.
  ExpectError([&] { Run("SELECT id FROM t WHERE id = 'abc'", "Vesk"); },
              "Conversion failed when converting the varchar value 'abc' to data type int.");
}

TEST_F(StatementsTest, StatementsFailWithTheServersMessages) {
  // The key, the timestamp column and the view are each needed by some of the cases below.
  Run("CREATE TABLE t (id int PRIMARY KEY, ts timestamp); CREATE VIEW v AS SELECT id FROM t",
      "Vesk");
  // Messages may be given in part. The INSERT of id, id without a column list shows that ts is
  // left out of the implied list: the table has two columns, yet two values are already too many.
  // In other.t the first part is read as a schema, not as a database.
  const std::pair<const char*, const char*> cases[] = {
      {"TRUNCATE TABLE v", "Could not truncate object 'v' because it is not a table."},
      {"TRUNCATE TABLE nothing", "Cannot find the object \"nothing\""},
      {"SELECT * FROM nothing", "Invalid object name 'nothing'."},
      {"SELECT * FROM NoDb.dbo.t", "Database 'NoDb' does not exist."},
      {"SELECT * FROM other.t", "Invalid object name 'other.t'."},
      {"SELECT nope FROM t", "Invalid column name 'nope'."},
      {"SELECT id, COUNT(*) FROM t", "is invalid in the select list"},
      {"INSERT INTO t (id, ts) VALUES (1, 0x01)",
       "Cannot insert an explicit value into a "
       "timestamp column."},
      {"INSERT INTO t (id) VALUES (1), (1)", "Violation of PRIMARY KEY constraint"},
      {"INSERT INTO t (id) VALUES (1, 2)", "There are fewer columns in the INSERT statement"},
      {"INSERT INTO t (id, id) VALUES (1, 2)", "is specified more than once"},
      {"INSERT INTO t SELECT id, id FROM t", "contains more items than the insert list"},
      {"INSERT INTO v (id) VALUES (3)", "is not allowed on view 'v'"},
      {"UPDATE t SET ts = 0x01", "Cannot update a timestamp column"},
      {"CREATE TABLE t (a int)", "There is already an object named 't' in the database."},
      {"CREATE TABLE u (a int, A int)", "Column names in each table must be unique."},
      {"CREATE TABLE u (a timestamp, b timestamp)", "A table can only have one timestamp column."},
      {"CREATE TABLE u (a int NULL PRIMARY KEY)",
       "Cannot define PRIMARY KEY constraint on "
       "nullable column"},
      {"CREATE TABLE vesk_sys_x (a int)", "is reserved"},
      {"DROP TABLE v", "Cannot use DROP TABLE with 'v' because 'v' is a view."},
      {"DROP VIEW nothing", "Cannot drop the view 'nothing'"},
      {"INSERT INTO Vesk.INFORMATION_SCHEMA.TABLES VALUES ('a','b','c','d')",
       "Ad hoc updates to system catalogs are not allowed."},
      {"CREATE DATABASE Veskback", "Database 'Veskback' already exists."},
      {"DROP DATABASE master", "Cannot drop the database 'master'"},
  };
  for (const auto& [sql, message] : cases) {
    SCOPED_TRACE(sql);
    ExpectError([&] { Run(sql, "Vesk"); }, message);
  }
  // None of them changed anything.
  EXPECT_EQ(Run("SELECT COUNT(*) FROM t", "Vesk"), (Rows{{"0"}}));
  // No table u appears, so the rejected CREATE TABLE statements left nothing behind.
  EXPECT_EQ(Run("SELECT TABLE_NAME FROM Vesk.INFORMATION_SCHEMA.TABLES"), (Rows{{"t"}, {"v"}}));
}

TEST_F(StatementsTest, DatabasesAreCreatedAndDropped) {
  const std::string file = Path("Extra.mdf");
  Run("CREATE DATABASE Extra ON (NAME = x, FILENAME = '" + file + "')");
  // The log file is created beside the data file although the statement does not mention it.
  EXPECT_TRUE(test_support::Exists(Path("Extra_log.ldf")));
  // A data file belongs to one database at a time, and the message says which one holds it.
  ExpectError([&] { Run("CREATE DATABASE Extra2 ON (NAME = x, FILENAME = '" + file + "')"); },
              "it belongs to database 'Extra'");
  ExpectError(
      [&] { Run("CREATE DATABASE E3 ON (NAME = x, FILENAME = '" + Path("no/E3.mdf") + "')"); },
      "Directory lookup for the file");
  {
    // This open session is what keeps Extra in use. It closes at the end of the block, and only
    // then can the DROP below succeed.
    auto session = Connect("Extra");
    ExpectError([&] { Run("DROP DATABASE Extra"); }, "because it is currently in use.");
  }
  Run("DROP DATABASE extra");
  // Dropping the database deletes its data and log files too.
  EXPECT_FALSE(test_support::Exists(file));
  EXPECT_FALSE(test_support::Exists(Path("Extra_log.ldf")));
  ExpectError([&] { Connect("Extra"); }, "Cannot open database \"Extra\"");
}

// What counts is the moment the transaction began: Later is created after it and is refused,
// Veskback is older and can be read.
TEST_F(StatementsTest, ATransactionUsesTheDatabasesThatExistedWhenItBegan) {
  Run("CREATE TABLE t (a int)", "Vesk");
  auto session = Connect("Vesk");
  session->BeginTransaction();
  CreateDatabase("Later");
  Run("CREATE TABLE t (a int); INSERT INTO t VALUES (1)", "Later");
  // Refused although Later and its table exist by now and other connections can use them.
  ExpectError([&] { session->Execute("INSERT INTO t SELECT a FROM Later.dbo.t"); },
              "cannot be used inside this transaction");
  // Succeeds in the same transaction, so the refusal above did not end it.
  session->Execute("INSERT INTO t SELECT COUNT(*) FROM Veskback.INFORMATION_SCHEMA.TABLES");
  session->RollbackTransaction();
  // The statement that was refused before works once the transaction is over.
  session->Execute("INSERT INTO t SELECT a FROM Later.dbo.t");
  // The single row comes from Later; the count inserted inside the transaction went with the
  // rollback.
  EXPECT_EQ(Run("SELECT a FROM t", "Vesk"), (Rows{{"1"}}));
}

}  // namespace
}  // namespace vesk::sqlserver::testing
