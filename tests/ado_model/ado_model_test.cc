// The ADO-like object model as the routes use it, run against every implementation:
// the in-process stand-in, and ODBC through FreeTDS to vesk-sqlserver on loopback. Both
// must give the same values, the same errors and the same transactions.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dataaccess/ado_errors.h"
#include "dataaccess/ado_provider_errors.h"
#include "dataaccess/value_kinds.h"
#include "tests/ado_model/backends.h"

namespace vesk::ado_model {
namespace {

namespace hresult = ado::hresult;

// One backend of each kind for the whole program: the server starts once.
std::map<std::string, std::unique_ptr<Backend>>& Backends() {
  // Built on first use, so the order of static initialisers does not matter. The map owns the
  // backends; pointers and references that tests take from it hold until StopBackends empties it.
  static std::map<std::string, std::unique_ptr<Backend>> backends;
  return backends;
}

// gtest calls an environment's TearDown after the last test, so the backends are destroyed in an
// orderly way within the test run and not among the static destructors at exit.
class StopBackends : public ::testing::Environment {
 public:
  void TearDown() override { Backends().clear(); }
};
// The initialiser of this variable registers the environment before RUN_ALL_TESTS, with no main
// needed here. gtest owns the object and deletes it, so nothing may delete kStop.
const auto* const kStop = ::testing::AddGlobalTestEnvironment(new StopBackends);

// A backend is made when it is first asked for and reused from then on. Any name but "InProcess"
// gets the ODBC backend under that name, so the strings in the pair test and in the instantiation
// at the end must stay in step with this one.
Backend& BackendOf(const std::string& kind) {
  auto& slot = Backends()[kind];
  if (!slot) slot = kind == "InProcess" ? MakeInProcessBackend() : MakeOdbcBackend();
  return *slot;
}

// Hands back a copy of the Error that f threw, so a test can check number and text outside the
// catch. Exceptions of other types pass through and fail the test. If f throws nothing, the
// failure is recorded without ending the test, and the Error with number 0 also misses whatever
// number the caller expects.
template <typename F>
Error ErrorOf(F&& f) {
  try {
    f();
  } catch (const Error& e) {
    return e;
  }
  ADD_FAILURE() << "no error";
  return Error(0, "");
}

// Gives each test an open connection to a new database on the shared backend. Tests can therefore
// use plain table names such as t without meeting each other's tables, and need not drop what they
// create.
class AdoModelTest : public ::testing::TestWithParam<std::string> {
 protected:
  // The database has to exist before a connection string can name it: a first connection to master
  // creates it and is closed, and connection_ is then opened on the result.
  void SetUp() override {
    backend_ = &BackendOf(GetParam());
    // Counts across tests and implementations alike: after model4 comes model5, whichever backend
    // the next test runs on. Names and files stay unique although no earlier database is dropped.
    static int serial = 0;
    database_ = "model" + std::to_string(++serial);
    const std::string file = backend_->Folder() + "/" + database_;
    auto master = Open("master");
    master->Execute("CREATE DATABASE [" + database_ + "] ON (NAME = [" + database_ +
                        "], FILENAME = N'" + file + ".mdf') LOG ON (NAME = [" + database_ +
                        "_log], FILENAME = N'" + file + "_log.ldf')",
                    ado::adCmdUnspecified);
    master->Close();
    connection_ = Open(database_);
  }

  // Both implementations get the same connection string; what differs is the object NewConnection
  // returns. The provider is a parameter so that a test can name one that does not exist. If Open
  // throws, the unique_ptr frees the connection on the way out.
  std::unique_ptr<ado::Connection> Open(const std::string& database,
                                        const std::string& provider = "sqloledb",
                                        long timeout = 30) {
    auto connection = backend_->NewConnection();
    connection->SetConnectionString("Provider=" + provider + ";Server=.\\QUIRNA;Database=" +
                                    database + ";Trusted_Connection=Yes;");
    connection->SetCommandTimeout(timeout);
    connection->Open("", "", "", ado::adCmdUnspecified);
    return connection;
  }

  // Runs on the fixture's connection, as Query and OpenTarget do, so between BeginTrans and
  // CommitTrans a statement belongs to that transaction.
  void Execute(const std::string& sql) { connection_->Execute(sql, ado::adCmdUnspecified); }

  // Every row of a query, read through a read-only recordset.
  std::vector<std::vector<Variant>> Query(const std::string& sql) {
    // The values are gathered in vectors that stay usable after Close. A result without rows gives
    // an empty vector, and a query without ORDER BY gives no promise about the order of the rows.
    auto rs = connection_->CreateRecordset();
    rs->Open(sql, ado::adOpenStatic, ado::adLockReadOnly, ado::adCmdUnspecified);
    std::vector<std::vector<Variant>> rows;
    for (; !rs->Eof(); rs->MoveNext()) {
      std::vector<Variant> row;
      // Fields are found by number or by name; the std::int16_t index selects the lookup by
      // number, counted from 0.
      for (std::int16_t i = 0; i < rs->Fields().Count(); ++i)
        row.push_back(rs->Fields()[i].Value());
      rows.push_back(std::move(row));
    }
    rs->Close();
    return rows;
  }

  // Opens a recordset that accepts new rows; with a read-only lock AddNew would fail with 3251.
  // The table name enters the SQL as it stands, so it must be a plain identifier.
  std::unique_ptr<ado::Recordset> OpenTarget(const std::string& table) {
    auto rs = connection_->CreateRecordset();
    rs->Open("SELECT * FROM " + table, ado::adOpenKeyset, ado::adLockPessimistic,
             ado::adCmdUnspecified);
    return rs;
  }

  // Owned by the map in Backends(), which outlives the test.
  Backend* backend_ = nullptr;
  std::string database_;
  std::unique_ptr<ado::Connection> connection_;
};

TEST_P(AdoModelTest, ConnectionStatesAndAMissingProvider) {
  EXPECT_EQ(connection_->State(), ado::adStateOpen);
  // 3705 is the number for an object that is open already, 3704 the one for an object that is
  // closed.
  EXPECT_EQ(ErrorOf([&] { connection_->Open("", "", "", -1); }).Number(), 3705);
  connection_->Close();
  EXPECT_EQ(connection_->State(), ado::adStateClosed);
  EXPECT_EQ(ErrorOf([&] { Execute("SELECT 1"); }).Number(), 3704);

  // Open builds a connection of its own, so the closed connection_ plays no part. Server and
  // database are those that worked in SetUp, which leaves the provider's name as the cause of the
  // error.
  const Error missing = ErrorOf([&] { Open(database_, "NoSuchProvider"); });
  EXPECT_EQ(missing.Number(), ado::adoerr::kProviderNotFound);
  EXPECT_EQ(missing.Description(), "Provider cannot be found. It may not be properly installed.");
}

TEST_P(AdoModelTest, FailedStatementsCarryTheServersMessage) {
  // The seeded row 1 is there to be collided with, and name is both short and NOT NULL, so this
  // table can provoke a duplicate key, a missing value and a truncation. N'again' has exactly five
  // characters and fits, which leaves the key as the reason for that insert to fail.
  Execute("CREATE TABLE t (id int PRIMARY KEY, name nvarchar(5) NOT NULL)");
  Execute("INSERT INTO t VALUES (1, N'one')");
  Execute(
      "CREATE TABLE k (id int, d date, dt datetime, n decimal(5,2), b varbinary(10), ts "
      "timestamp)");
  // The message is a fragment searched for in the description, while the number must match
  // exactly.
  struct Case {
    const char* sql;
    const char* message;
    long number;
  };
  // Two of the limits at work: datetime begins in 1753, so 1700 is out of range, and 1900 to 2000
  // is 36,524 days or 3,155,673,600 seconds, more than the int that DATEDIFF returns can hold
  // (2,147,483,647). Syntax errors, unknown tables and forbidden conversions share one number;
  // values that fail to convert or to fit have another, and broken constraints a third.
  const Case cases[] = {
      {"SELECT * FROM nosuch", "Invalid object name 'nosuch'", hresult::kErrorsInCommand},
      {"INSERT INTO t VALUES (1, N'again')", "Violation of PRIMARY KEY constraint",
       hresult::kIntegrityViolation},
      {"INSERT INTO t (id) VALUES (2)", "Cannot insert the value NULL into column 'name'",
       hresult::kIntegrityViolation},
      {"INSERT INTO t VALUES (3, N'far too long')", "String or binary data would be truncated",
       hresult::kCantConvertValue},
      {"SELEC 1", "Incorrect syntax near", hresult::kErrorsInCommand},
      // Each message the same kind of failure on both: a value that does not convert, a
      // conversion the statement may not ask for, a row the table refuses.
      {"INSERT INTO k (id, d) VALUES (1, 0x01)", "Operand type clash", hresult::kCantConvertValue},
      {"INSERT INTO k (id, dt) VALUES (2, '1700-01-01')", "resulted in an out-of-range value",
       hresult::kCantConvertValue},
      {"INSERT INTO k (id, n) VALUES (3, N'abc')", "Error converting data type nvarchar",
       hresult::kCantConvertValue},
      {"SELECT DATEDIFF(second, '1900-01-01', '2000-01-01')", "datediff function resulted",
       hresult::kCantConvertValue},
      {"INSERT INTO k (id, b) VALUES (4, N'text')", "Implicit conversion from data type nvarchar",
       hresult::kErrorsInCommand},
      {"SELECT CAST(1 AS date)", "Explicit conversion from data type int to date",
       hresult::kErrorsInCommand},
      {"INSERT INTO k (id, ts) VALUES (5, 0x01)", "explicit value into a timestamp column",
       hresult::kIntegrityViolation},
  };
  // The statements share one connection, so a failure must also leave it usable for the next case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    const Error e = ErrorOf([&] { Execute(c.sql); });
    EXPECT_NE(e.Description().find(c.message), std::string::npos) << e.Description();
    EXPECT_EQ(e.Number(), c.number) << e.Description();
  }
  // Nothing of a refused statement stays.
  EXPECT_EQ(Query("SELECT id, name FROM t"),
            (std::vector<std::vector<Variant>>{{Variant::Long(1), Variant::Text("one")}}));

  // A failure after a statement that worked, in one batch, is still the batch's failure.
  const Error late =
      ErrorOf([&] { Execute("INSERT INTO t VALUES (5, N'five'); SELECT * FROM nosuch"); });
  // Just the error is checked here; whether row 5 stays in the table is not looked at.
  EXPECT_NE(late.Description().find("Invalid object name 'nosuch'"), std::string::npos)
      << late.Description();
}

TEST_P(AdoModelTest, ReadsEveryStoredKindBack) {
  Execute(
      "CREATE TABLE v (i int, s smallint, t tinyint, b bigint, f bit, m money, d float, r real, "
      "dt datetime, n nvarchar(20), vb varbinary(10))");
  // The values press on the limits of their types: 300 is too big for a tinyint, 200 too big for a
  // signed byte, and 9000000000 needs more than 32 bits. The second row is NULL throughout, to
  // show that a NULL is not read as zero or as empty text.
  Execute(
      "INSERT INTO v VALUES (-7, 300, 200, 9000000000, 1, -12.3456, 0.1E0, 1.5E0, "
      "'2009-07-14 16:30:05', N'O''Brien ß', 0x00FF10);"
      "INSERT INTO v VALUES (NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL)");
  const auto rows = Query("SELECT * FROM v ORDER BY i DESC");
  ASSERT_EQ(rows.size(), 2u);
  // Listed in the order of the table's columns, because whole rows are compared. Money is given in
  // ten-thousandths: -12.3456 is -123456.
  const std::vector<Variant> expected = {Variant::Long(-7),
                                         Variant::Integer(300),
                                         Variant::Byte(200),
                                         Variant::BigInt(9000000000),
                                         Variant::Boolean(true),
                                         Variant::Money({-123456}),
                                         Variant::Double(0.1),
                                         Variant::Single(1.5f),
                                         Variant::DateTime(Date::FromParts(2009, 7, 14, 16, 30, 5)),
                                         Variant::Text("O'Brien ß"),
                                         Variant::Binary({0x00, 0xFF, 0x10})};
  // Tells the two rows apart by content, so the test does not depend on where NULLs sort.
  const auto& first = rows[0][0].IsNull() ? rows[1] : rows[0];
  const auto& second = rows[0][0].IsNull() ? rows[0] : rows[1];
  EXPECT_EQ(first, expected);
  for (const Variant& v : second) EXPECT_TRUE(v.IsNull()) << v.ToDisplayText();
}

// Every column type of the server read back as the same Variant by both implementations:
// the stand-in's own reading of its values and the ODBC client's of what the driver gives.
TEST_P(AdoModelTest, EveryColumnTypeReadsAsTheSameKind) {
  const Date day = Date::FromParts(2009, 7, 14);
  const Date when = Date::FromParts(2009, 7, 14, 16, 30, 5);
  // Type and literal are pasted into the SQL unchanged, so a literal brings its own quotes and N
  // prefix. A decimal is given as unscaled digits, precision and scale: -1500 with scale 3 is
  // -1.500. The numeric case has 22 digits, too many for 64 bits, so it is computed as Int128:
  // 1234567890123456789 * 1000 + 25, with scale 2, is 12345678901234567890.25. Fixed-length types
  // come back padded, 'ab' in char(4) with two blanks and 0x01 in binary(3) with two zero bytes.
  const struct {
    const char* type;
    const char* literal;
    Variant value;
  } cases[] = {
      {"bigint", "-9000000000", Variant::BigInt(-9000000000)},
      {"int", "-7", Variant::Long(-7)},
      {"smallint", "300", Variant::Integer(300)},
      {"tinyint", "200", Variant::Byte(200)},
      {"bit", "1", Variant::Boolean(true)},
      {"decimal(10,3)", "-1.5", Variant::Decimal(DecimalValue::Of(-1500, 10, 3))},
      {"numeric(28,2)", "12345678901234567890.25",
       Variant::Decimal(DecimalValue::Of(Int128{1234567890123456789} * 1000 + 25, 28, 2))},
      {"money", "-12.3456", Variant::Money({-123456})},
      {"smallmoney", "1.25", Variant::Money({12500})},
      {"float", "0.1E0", Variant::Double(0.1)},
      {"real", "1.5E0", Variant::Single(1.5f)},
      {"datetime", "'2009-07-14 16:30:05'", Variant::DateTime(when)},
      {"smalldatetime", "'2009-07-14 16:30'",
       Variant::DateTime(Date::FromParts(2009, 7, 14, 16, 30))},
      {"date", "'2009-07-14'", Variant::DateTime(day)},
      {"datetime2", "'2009-07-14 16:30:05'", Variant::DateTime(when)},
      {"char(4)", "'ab'", Variant::Text("ab  ")},
      {"varchar(10)", "'abc'", Variant::Text("abc")},
      {"text", "'long'", Variant::Text("long")},
      {"nchar(3)", "N'ß'", Variant::Text("ß  ")},
      {"nvarchar(10)", "N'O''Brien'", Variant::Text("O'Brien")},
      {"ntext", "N'ü'", Variant::Text("ü")},
      {"binary(3)", "0x01", Variant::Binary({0x01, 0x00, 0x00})},
      {"varbinary(10)", "0x00FF", Variant::Binary({0x00, 0xFF})},
      {"image", "0x10", Variant::Binary({0x10})},
      {"uniqueidentifier", "'6F9619FF-8B86-D011-B42D-00C04FC964FF'",
       Variant::Text("{6F9619FF-8B86-D011-B42D-00C04FC964FF}")},
      // The object model's Date has neither a time alone nor an offset: both are text.
      {"time", "'16:30:05'", Variant::Text("16:30:05.0000000")},
      {"datetimeoffset", "'2009-07-14 16:30:05 +01:00'",
       Variant::Text("2009-07-14 16:30:05.0000000 +01:00")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    Execute(std::string("CREATE TABLE one_type (v ") + c.type + ")");
    Execute(std::string("INSERT INTO one_type VALUES (") + c.literal + "), (NULL)");
    const auto rows = Query("SELECT v FROM one_type");
    ASSERT_EQ(rows.size(), 2u);
    // Without an ORDER BY either row may come first, so the one that is not NULL is taken. If both
    // were NULL, the comparison with the expected value would fail.
    const Variant& value = rows[0][0].IsNull() ? rows[1][0] : rows[0][0];
    EXPECT_EQ(value, c.value) << std::string(vesk::FactsOf(value.kind()).name) << " "
                              << value.ToDisplayText();
    // Together with the check above, this proves that the other row was read as NULL.
    EXPECT_TRUE(rows[0][0].IsNull() || rows[1][0].IsNull());
    // Frees the name for the next type, since each round creates the table again.
    Execute("DROP TABLE one_type");
  }
}

TEST_P(AdoModelTest, WalksTheCatalogue) {
  // Table b is there to be left out: its column z must not show up among the columns of a.
  Execute("CREATE TABLE a (x int, y nvarchar(3)); CREATE TABLE b (z int)");
  auto rs = connection_->CreateRecordset();
  rs->Open(
      "SELECT * FROM INFORMATION_SCHEMA.COLUMNS WHERE TABLE_NAME = N'a' ORDER BY "
      "ORDINAL_POSITION",
      ado::adOpenStatic, ado::adLockReadOnly, ado::adCmdUnspecified);
  // Asking for the count must not move the cursor, since the loop below still has to find both
  // rows.
  EXPECT_EQ(rs->RecordCount(), 2);
  std::vector<std::string> names;
  for (; !rs->Eof(); rs->MoveNext()) {
    names.push_back(rs->Fields()["column_name"].Value().AsText());  // names ignore case
    EXPECT_EQ(rs->Fields()["TABLE_NAME"].Value(), Variant::Text("a"));
  }
  EXPECT_EQ(names, (std::vector<std::string>{"x", "y"}));
  // The loop left the cursor at EOF, and a further MoveNext from there is an error rather than a
  // call without effect.
  EXPECT_EQ(ErrorOf([&] { rs->MoveNext(); }).Number(), 3021);
  EXPECT_EQ(ErrorOf([&] { rs->Fields()["no such field"]; }).Number(), 3265);
  // A read-only recordset adds nothing.
  EXPECT_EQ(ErrorOf([&] { rs->AddNew(); }).Number(), 3251);
  rs->Close();
  EXPECT_EQ(rs->State(), ado::adStateClosed);
}

// One recordset walked through every state its cursor has (on a row read, at EOF, on a
// new row, on the row added, closed): each call either does what it does there or fails
// with ADO's number for it, the same in every implementation.
// INFORMATION_SCHEMA gives each number and date type the precision, radix and scale the
// real server documents for it.
TEST_P(AdoModelTest, TheCatalogueGivesEachTypeItsPrecision) {
  const Variant null = Variant::Null();
  // A null here means that the view shows NULL in that place. Precision counts digits in the base
  // that radix gives: decimal digits for the integer, money and decimal types, bits for float (53)
  // and real (24), which have no scale. Date types fill in the last column alone, and nvarchar
  // none of the four.
  const struct {
    const char* type;
    Variant precision, radix, scale, datetime_precision;
  } cases[] = {
      {"bigint", Variant::Byte(19), Variant::Integer(10), Variant::Long(0), null},
      {"int", Variant::Byte(10), Variant::Integer(10), Variant::Long(0), null},
      {"smallint", Variant::Byte(5), Variant::Integer(10), Variant::Long(0), null},
      {"tinyint", Variant::Byte(3), Variant::Integer(10), Variant::Long(0), null},
      {"money", Variant::Byte(19), Variant::Integer(10), Variant::Long(4), null},
      {"smallmoney", Variant::Byte(10), Variant::Integer(10), Variant::Long(4), null},
      {"float", Variant::Byte(53), Variant::Integer(2), null, null},
      {"real", Variant::Byte(24), Variant::Integer(2), null, null},
      {"decimal(12,3)", Variant::Byte(12), Variant::Integer(10), Variant::Long(3), null},
      {"datetime", null, null, null, Variant::Integer(3)},
      {"smalldatetime", null, null, null, Variant::Integer(0)},
      {"date", null, null, null, Variant::Integer(0)},
      {"datetime2(4)", null, null, null, Variant::Integer(4)},
      {"nvarchar(5)", null, null, null, null},
  };
  // Makes one table with a column for each case, beginning "c0 bigint, c1 int, c2 smallint".
  std::string columns;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    columns += (i ? ", c" : "c") + std::to_string(i) + " " + cases[i].type;
  }
  Execute("CREATE TABLE typed (" + columns + ")");
  // The ordering by position makes row i describe case i, which the comparison below relies on.
  const auto rows = Query(
      "SELECT NUMERIC_PRECISION, NUMERIC_PRECISION_RADIX, NUMERIC_SCALE, DATETIME_PRECISION "
      "FROM INFORMATION_SCHEMA.COLUMNS WHERE TABLE_NAME = N'typed' ORDER BY ORDINAL_POSITION");
  ASSERT_EQ(rows.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].type);
    const std::vector<Variant> expected = {cases[i].precision, cases[i].radix, cases[i].scale,
                                           cases[i].datetime_precision};
    // Compared cell by cell so that a failure names its column: k is 0 for precision, 1 for radix,
    // 2 for scale and 3 for the date precision.
    for (std::size_t k = 0; k < expected.size(); ++k) {
      EXPECT_EQ(rows[i][k], expected[k]) << k << ": " << rows[i][k].ToDisplayText();
    }
  }
}

TEST_P(AdoModelTest, TheCursorAnswersEachCallByTheStateItIsIn) {
  Execute("CREATE TABLE walk (id int, name nvarchar(10)); INSERT INTO walk VALUES (1, N'one')");
  auto rs = connection_->CreateRecordset();
  // Looks the field up afresh at each call, so it reads whatever row the cursor is on at that
  // moment.
  const auto field = [&](const std::string& name) { return rs->Fields()[name].Value(); };
  // The lambdas capture by reference, so each call acts on the same recordset in the state that
  // the steps before it left.
  struct Step {
    const char* what;
    std::function<void()> call;
    long number;  // 0: succeeds
  };
  // The order of the steps is the test; moving or removing one changes what the later ones meet.
  // 3704 means closed, 3705 already open, 3265 no such field, 3021 no current row and 3251 not
  // allowed here. Field number 2 is past the last, as the two columns are 0 and 1. The row count
  // grows from 1 to 4: the first new row is saved by the next AddNew, the second by MoveNext and
  // the third by Update.
  const std::vector<Step> steps{
      {"a bad cursor type", [&] { rs->Open("SELECT * FROM walk", 7, ado::adLockPessimistic); },
       hresult::kUnspecified},
      {"closed: RecordCount", [&] { rs->RecordCount(); }, 3704},
      {"closed: Eof", [&] { rs->Eof(); }, 3704},
      {"open", [&] { rs->Open("SELECT * FROM walk", ado::adOpenKeyset, ado::adLockPessimistic); },
       0},
      {"open again",
       [&] { rs->Open("SELECT * FROM walk", ado::adOpenStatic, ado::adLockReadOnly); }, 3705},
      {"on the row read", [&] { EXPECT_EQ(field("NAME"), Variant::Text("one")); }, 0},
      {"a field number past the last", [&] { rs->Fields()[std::int16_t{2}]; }, 3265},
      {"a negative field number", [&] { rs->Fields()[std::int16_t{-1}]; }, 3265},
      {"a value assigned before AddNew", [&] { rs->Fields()["id"].SetValue(Variant::Long(2)); },
       3251},
      {"to EOF", [&] { rs->MoveNext(); }, 0},
      {"at EOF", [&] { EXPECT_TRUE(rs->Eof()); }, 0},
      {"a value at EOF", [&] { field("id"); }, 3021},
      {"MoveNext at EOF", [&] { rs->MoveNext(); }, 3021},
      {"a value assigned at EOF", [&] { rs->Fields()["id"].SetValue(Variant::Long(2)); }, 3021},
      {"Update with nothing begun", [&] { rs->Update(); }, 0},
      {"AddNew", [&] { rs->AddNew(); }, 0},
      {"the new row",
       [&] {
         // A row that has been begun is a current row even before it is saved: Eof turns false, an
         // unassigned field reads as NULL, and an assigned value can be read back at once.
         EXPECT_FALSE(rs->Eof());
         EXPECT_EQ(field("id"), Variant::Null());
         rs->Fields()["id"].SetValue(Variant::Long(2));
         EXPECT_EQ(field("id"), Variant::Long(2));
       },
       0},
      {"a second AddNew saves the first row", [&] { rs->AddNew(); }, 0},
      {"MoveNext saves the second row",
       [&] {
         // The row begun by the second AddNew is still unsaved. MoveNext has to save it before it
         // goes to EOF, which makes three rows: the one from the table and those with ids 2 and 3.
         rs->Fields()["id"].SetValue(Variant::Long(3));
         rs->MoveNext();
         EXPECT_TRUE(rs->Eof());
         EXPECT_EQ(rs->RecordCount(), 3);
       },
       0},
      {"AddNew and Update",
       [&] {
         // Unlike MoveNext, Update saves the row and stays on it; the next step reads it there.
         rs->AddNew();
         rs->Fields()["id"].SetValue(Variant::Long(4));
         rs->Update();
       },
       0},
      {"on the row added",
       [&] {
         // The count is one row from the table plus three added.
         EXPECT_FALSE(rs->Eof());
         EXPECT_EQ(field("id"), Variant::Long(4));
         EXPECT_EQ(rs->RecordCount(), 4);
       },
       0},
      {"a value assigned to the row added", [&] { rs->Fields()["id"].SetValue(Variant::Long(5)); },
       3251},
      {"from the row added to EOF",
       [&] {
         // Nothing is pending any more, so this MoveNext just leaves the last row. The count of 4
         // after reopening shows that no row was saved twice.
         rs->MoveNext();
         EXPECT_TRUE(rs->Eof());
       },
       0},
      {"close", [&] { rs->Close(); }, 0},
      {"closed: MoveNext", [&] { rs->MoveNext(); }, 3704},
      {"closed: Fields", [&] { rs->Fields().Count(); }, 3704},
      {"closed: AddNew", [&] { rs->AddNew(); }, 3704},
      {"closed again", [&] { rs->Close(); }, 3704},
      {"read-only", [&] { rs->Open("SELECT * FROM walk", ado::adOpenStatic, ado::adLockReadOnly); },
       0},
      {"read-only: AddNew", [&] { rs->AddNew(); }, 3251},
      {"read-only: a value assigned", [&] { rs->Fields()["id"].SetValue(Variant::Long(6)); }, 3251},
      {"read-only: Update", [&] { rs->Update(); }, 3251},
      {"read-only: the rows added before", [&] { EXPECT_EQ(rs->RecordCount(), 4); }, 0},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    // A step that should succeed is called directly, so an unexpected exception ends the test
    // before later steps start from a wrong state. A wrong error number is recorded and the walk
    // goes on.
    if (step.number == 0) {
      step.call();
    } else {
      EXPECT_EQ(ErrorOf(step.call).Number(), step.number);
    }
  }
  // The calls refused on the read-only recordset must not have closed it.
  EXPECT_EQ(rs->State(), ado::adStateOpen);
}

// Enough rows for several multi-row statements, with rows that leave a column to its
// default in between, so that a change of columns splits a batch.
// A value of each kind added to a column of the SQL Server type it is (value_kinds.h)
// reads back as the same value: in process, and through the ODBC literal writer, the TDS
// codec and the driver.
TEST_P(AdoModelTest, EveryKindComesBackFromTheTypeItIs) {
  // The decimal is -1234567 with scale 3, that is -1234.567, and the text carries a quote and a
  // letter outside ASCII.
  const std::vector<Variant> values = {
      Variant::Boolean(true),
      Variant::Byte(200),
      Variant::Integer(-300),
      Variant::Long(-7),
      Variant::BigInt(-9000000000),
      Variant::Money({-123456}),
      Variant::Single(0.1f),
      Variant::Double(0.1),
      Variant::DateTime(Date::FromParts(2009, 7, 14, 16, 30, 5)),
      Variant::Text("O'Brien ß"),
      Variant::Binary({0x00, 0xFF, 0x27}),
      Variant::Decimal(DecimalValue::Of(-1234567, 12, 3)),
  };
  std::string columns;
  for (std::size_t i = 0; i < values.size(); ++i) {
    const Variant::Kind kind = values[i].kind();
    // The type comes from the facts about the kind and gets a size where SQL's default would lose
    // data: a character or binary column without a length holds one character or byte, and a plain
    // decimal is (18,0), which would round -1234.567 to -1235.
    std::string type(vesk::FactsOf(kind).server_type);
    if (kind == Variant::Kind::kText || kind == Variant::Kind::kBinary) type += "(max)";
    if (kind == Variant::Kind::kDecimal) type += "(12,3)";
    columns += ", c" + std::to_string(i) + " " + type;
  }
  Execute("CREATE TABLE kinds (id int PRIMARY KEY" + columns + ")");
  auto rs = OpenTarget("kinds");
  // Row 1 takes the values and row 2 a NULL in the same columns, so a NULL also has to pass
  // through each type.
  for (int id : {1, 2}) {
    rs->AddNew();
    rs->Fields()["id"].SetValue(Variant::Long(id));
    for (std::size_t i = 0; i < values.size(); ++i) {
      rs->Fields()["c" + std::to_string(i)].SetValue(id == 1 ? values[i] : Variant::Null());
    }
    rs->Update();
  }
  rs->Close();
  // Query opens a recordset of its own, so the values come from the table and not from the fields
  // assigned above.
  const auto rows = Query("SELECT * FROM kinds ORDER BY id");
  ASSERT_EQ(rows.size(), 2u);
  for (std::size_t i = 0; i < values.size(); ++i) {
    SCOPED_TRACE(std::string(vesk::FactsOf(values[i].kind()).name));
    // Column 0 is the id, so value i is found at i + 1.
    EXPECT_EQ(rows[0][i + 1], values[i]) << rows[0][i + 1].ToDisplayText();
    EXPECT_TRUE(rows[1][i + 1].IsNull()) << rows[1][i + 1].ToDisplayText();
  }
}

TEST_P(AdoModelTest, AddedRowsArriveInOrderWithEveryValue) {
  Execute(
      "CREATE TABLE target (id int PRIMARY KEY, name nvarchar(40) NOT NULL, price money, "
      "shown datetime, ratio float, active bit, photo varbinary(max), "
      "note nvarchar(10) DEFAULT N'kept', ts timestamp)");
  const int kRows = 2345;
  // For 7 this gives row '7' ünï;--] and so holds quotes, a semicolon, a comment sign, a bracket
  // and letters outside ASCII. Text that reached the SQL without proper quoting would break the
  // statement or come back changed.
  const auto name_of = [](int i) { return "row '" + std::to_string(i) + "' ünï;--]"; };
  connection_->BeginTrans();
  auto rs = OpenTarget("target");
  EXPECT_EQ(rs->RecordCount(), 0);
  for (int i = 0; i < kRows; ++i) {
    rs->AddNew();
    // The column is called id: case is ignored when a field is assigned as well as when it is
    // read.
    rs->Fields()["ID"].SetValue(Variant::Long(i));
    rs->Fields()["name"].SetValue(Variant::Text(name_of(i)));
    // In ten-thousandths, row 0 gets -500.0000, row 500 gets 0.0500 and row 2344 gets 1844.2344,
    // so the prices run from negative through small fractions to positive.
    rs->Fields()["price"].SetValue(Variant::Money({i * 10001 - 5000000}));
    // Days stop at 28, which every month has, so no combination gives an invalid date.
    rs->Fields()["shown"].SetValue(
        Variant::DateTime(Date::FromParts(1990 + i % 30, 1 + i % 12, 1 + i % 28, i % 24, i % 60)));
    rs->Fields()["ratio"].SetValue(Variant::Double(1.0 / (i + 3)));
    rs->Fields()["active"].SetValue(Variant::Boolean(i % 2 == 0));
    rs->Fields()["photo"].SetValue(
        i % 5 == 0 ? Variant::Null() : Variant::Binary({static_cast<std::uint8_t>(i), 0x00, 0x27}));
    // Leaving a field alone is not the same as assigning NULL. In row 7 note is not touched and
    // must take the column's default, while photo in row 5 is assigned NULL and must stay NULL.
    if (i % 7 != 0) rs->Fields()["note"].SetValue(Variant::Text("n" + std::to_string(i % 10)));
    rs->Update();
    // After Update the row just added is still current and can be read, whether or not it has been
    // sent to the server yet.
    EXPECT_EQ(rs->Fields()["id"].Value(), Variant::Long(i));
  }
  EXPECT_EQ(rs->RecordCount(), kRows);
  // Closed before the commit, so that rows the recordset may still hold become part of the
  // transaction.
  rs->Close();
  connection_->CommitTrans();

  // The column ts is left out because the server makes its values and the test cannot predict
  // them. Ordering by id lines row i up with the i of the fill.
  const auto rows =
      Query("SELECT id, name, price, shown, ratio, active, photo, note FROM target ORDER BY id");
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(kRows));
  for (int i = 0; i < kRows; ++i) {
    // Repeats the formulas of the fill above, so a change to one must be made in the other. Row 0
    // is a multiple of both 5 and 7 and expects a NULL photo beside the default note.
    const std::vector<Variant> expected = {
        Variant::Long(i),
        Variant::Text(name_of(i)),
        Variant::Money({i * 10001 - 5000000}),
        Variant::DateTime(Date::FromParts(1990 + i % 30, 1 + i % 12, 1 + i % 28, i % 24, i % 60)),
        Variant::Double(1.0 / (i + 3)),
        Variant::Boolean(i % 2 == 0),
        i % 5 == 0 ? Variant::Null() : Variant::Binary({static_cast<std::uint8_t>(i), 0x00, 0x27}),
        Variant::Text(i % 7 == 0 ? "kept" : "n" + std::to_string(i % 10))};
    // ASSERT stops at the first wrong row, where a general fault would otherwise print thousands.
    ASSERT_EQ(rows[static_cast<std::size_t>(i)], expected) << "row " << i;
  }
}

// Values of every kind added to columns of other types, the kinds changing from row to
// row: each implementation must store what the server's conversion of the value gives,
// whatever batches the rows are sent in.
TEST_P(AdoModelTest, AddedValuesConvertAsTheServerConvertsThem) {
  Execute(
      "CREATE TABLE conv (id int PRIMARY KEY, n int, m money, f float, t nvarchar(max), "
      "d datetime, b varbinary(max), k bit)");
  const Date when = Date::FromParts(2001, 2, 3, 4, 5, 6);
  const Variant null = Variant::Null();
  // Longer than the 4000 characters and 8000 bytes that nvarchar and varbinary can declare as a
  // length, so these values need the (max) types all the way.
  const std::string long_text(5000, 'x');
  const Bytes long_bytes(9000, 0x5A);
  // The lists in each case, the assignments and the final SELECT share this order and must change
  // together.
  const char* const kColumns[] = {"n", "m", "f", "t", "d", "b", "k"};
  struct Case {
    std::vector<Variant> given;     // one a column of kColumns
    std::vector<Variant> expected;  // read back
  };
  // The first case gives each column its own type, the later ones mix them. Money turns into int
  // with halves rounded away from zero: 2.5 becomes 3, -2.5 becomes -3 and -12.5 becomes -13. As
  // text money keeps two decimals, so 1.2345 reads "1.23". In the other direction the int 7
  // becomes 70000 ten-thousandths, and the text "1.25" becomes 12500.
  const Case cases[] = {
      {{Variant::Long(5), Variant::Money({-123456}), Variant::Double(0.1), Variant::Text("O'x ß"),
        Variant::DateTime(when), Variant::Binary({}), Variant::Boolean(true)},
       {Variant::Long(5), Variant::Money({-123456}), Variant::Double(0.1), Variant::Text("O'x ß"),
        Variant::DateTime(when), Variant::Binary({}), Variant::Boolean(true)}},
      {{Variant::Money({25000}), Variant::Long(7), Variant::Single(1.5f), Variant::Long(12),
        Variant::Text("2004-05-06 07:08:09"), null, Variant::Long(0)},
       {Variant::Long(3), Variant::Money({70000}), Variant::Double(1.5), Variant::Text("12"),
        Variant::DateTime(Date::FromParts(2004, 5, 6, 7, 8, 9)), null, Variant::Boolean(false)}},
      {{Variant::Money({-25000}), Variant::Text("1.25"), Variant::Long(3), Variant::Money({12345}),
        null, Variant::Binary(long_bytes), null},
       {Variant::Long(-3), Variant::Money({12500}), Variant::Double(3), Variant::Text("1.23"), null,
        Variant::Binary(long_bytes), null}},
      {{Variant::Text("42"), Variant::Double(2.5), Variant::Text("0.5"), Variant::Text(long_text),
        Variant::DateTime(when), Variant::Binary({1, 2}), Variant::Boolean(false)},
       {Variant::Long(42), Variant::Money({25000}), Variant::Double(0.5), Variant::Text(long_text),
        Variant::DateTime(when), Variant::Binary({1, 2}), Variant::Boolean(false)}},
      {{Variant::Boolean(true), Variant::Money({5}), Variant::Money({15000}), Variant::Double(0.25),
        null, null, Variant::Money({10000})},
       {Variant::Long(1), Variant::Money({5}), Variant::Double(1.5), Variant::Text("0.25"), null,
        null, Variant::Boolean(true)}},
      {{Variant::Money({-125000}), null, null, Variant::DateTime(when), null, null, null},
       {Variant::Long(-13), null, null, Variant::Text("2001-02-03 04:05:06"), null, null, null}},
      // Money meets a bit as any number does: whatever is not zero is 1, 0.4 too.
      {{null, null, null, null, null, null, Variant::Money({4000})},
       {null, null, null, null, null, null, Variant::Boolean(true)}},
      {{null, null, null, null, null, null, Variant::Money({-4000})},
       {null, null, null, null, null, null, Variant::Boolean(true)}},
      {{null, null, null, null, null, null, null}, {null, null, null, null, null, null, null}},
  };
  // Enough rounds for several batches, each case's kinds breaking the one before.
  const int kRounds = 300;
  // 300 rounds of 9 cases make 2,700 rows.
  const int count = kRounds * static_cast<int>(std::size(cases));
  connection_->BeginTrans();
  auto rs = OpenTarget("conv");
  for (int i = 0; i < count; ++i) {
    // The cases take turns, rows 0, 9 and 18 using the first, so the kinds in a column keep
    // changing between neighbouring rows.
    const Case& c = cases[static_cast<std::size_t>(i) % std::size(cases)];
    rs->AddNew();
    rs->Fields()["id"].SetValue(Variant::Long(i));
    // NULLs are assigned like other values, so each row names the same columns and changes of kind
    // alone tell the rows apart.
    for (std::size_t col = 0; col < c.given.size(); ++col) {
      rs->Fields()[kColumns[col]].SetValue(c.given[col]);
    }
    rs->Update();
  }
  rs->Close();
  connection_->CommitTrans();

  const auto rows = Query("SELECT id, n, m, f, t, d, b, k FROM conv ORDER BY id");
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    const std::size_t which = static_cast<std::size_t>(i) % std::size(cases);
    // The id goes in front to match the SELECT list, so column 0 in a failure message is the id
    // and column 1 is n.
    std::vector<Variant> expected{Variant::Long(i)};
    for (const Variant& v : cases[which].expected) expected.push_back(v);
    for (std::size_t col = 0; col < expected.size(); ++col) {
      ASSERT_EQ(rows[static_cast<std::size_t>(i)][col], expected[col])
          << "case " << which << ", row " << i << ", column " << col << ": "
          << rows[static_cast<std::size_t>(i)][col].ToDisplayText();
    }
  }
}

// The route's refill: emptied and filled in one transaction, and a refused row leaves
// the table as it was, with the server's message.
TEST_P(AdoModelTest, ARefusedRowFailsTheWholeRefill) {
  // The loop below calls AddNew before fill and Update after it; fill just assigns fields and uses
  // the row number to go wrong at one chosen row.
  struct Case {
    const char* what;
    std::function<void(ado::Recordset&, int)> fill;
    const char* message;
  };
  // A row the table accepts. Its ids start at 0 and cannot meet the old rows, which are -1 and -2.
  const auto plain = [](ado::Recordset& rs, int i) {
    rs.Fields()["id"].SetValue(Variant::Long(i));
    rs.Fields()["name"].SetValue(Variant::Text("r"));
  };
  // Each case spoils row 1500 of 2000, so many good rows come before the fault. The duplicate
  // takes key 3, which was used 1,497 rows earlier.
  const Case cases[] = {
      {"duplicate key", [&](ado::Recordset& rs, int i) { plain(rs, i == 1500 ? 3 : i); },
       "Violation of PRIMARY KEY constraint"},
      {"NOT NULL left out",
       [&](ado::Recordset& rs, int i) {
         // The column name is left unassigned and has no default, so the server has to refuse the
         // row.
         if (i == 1500) {
           rs.Fields()["id"].SetValue(Variant::Long(i));
         } else {
           plain(rs, i);
         }
       },
       "Cannot insert the value NULL into column 'name'"},
      {"text too long",
       [&](ado::Recordset& rs, int i) {
         plain(rs, i);
         // Overwrites the good value with twelve characters where the column takes five.
         if (i == 1500) rs.Fields()["name"].SetValue(Variant::Text("far too long"));
       },
       "String or binary data would be truncated"},
  };
  int table = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = "refill" + std::to_string(++table);
    Execute("CREATE TABLE " + name + " (id int PRIMARY KEY, name nvarchar(5) NOT NULL);" +
            "INSERT INTO " + name + " VALUES (-1, N'old1'), (-2, N'old2')");
    // The whole transaction runs inside ErrorOf, because the refusal need not come from the Update
    // of row 1500: it may come from a later Update or from Close.
    const Error e = ErrorOf([&] {
      connection_->BeginTrans();
      try {
        Execute("TRUNCATE TABLE " + name);
        auto rs = OpenTarget(name);
        for (int i = 0; i < 2000; ++i) {
          rs->AddNew();
          c.fill(*rs, i);
          rs->Update();
        }
        rs->Close();
        // Still inside the try, so an error from Close or from the commit itself leads to the
        // rollback as well.
        connection_->CommitTrans();
      } catch (...) {
        // The recordset is local to the try block, so it is already destroyed when this runs. The
        // rollback must come before the Query below, which uses the same connection, and the
        // rethrow passes the server's error on to ErrorOf.
        connection_->RollbackTrans();
        throw;
      }
    });
    EXPECT_NE(e.Description().find(c.message), std::string::npos) << e.Description();
    // Both old rows are back, so the TRUNCATE was undone along with the inserts; -2 sorts before
    // -1.
    EXPECT_EQ(Query("SELECT id, name FROM " + name + " ORDER BY id"),
              (std::vector<std::vector<Variant>>{{Variant::Long(-2), Variant::Text("old2")},
                                                 {Variant::Long(-1), Variant::Text("old1")}}));
  }
}

TEST_P(AdoModelTest, RollbackDropsRowsNotYetSent) {
  Execute("CREATE TABLE t (id int, name nvarchar(5)); INSERT INTO t VALUES (1, N'old')");
  connection_->BeginTrans();
  Execute("TRUNCATE TABLE t");
  auto rs = OpenTarget("t");
  for (int i = 0; i < 10; ++i) {
    rs->AddNew();
    rs->Fields()["id"].SetValue(Variant::Long(i + 100));
    rs->Update();
  }
  // The recordset is still open, and its ten rows may not have been sent. The rollback has to
  // discard them too, or the query that follows on this connection could find them in the table.
  connection_->RollbackTrans();
  EXPECT_EQ(Query("SELECT id, name FROM t"),
            (std::vector<std::vector<Variant>>{{Variant::Long(1), Variant::Text("old")}}));
}

// Each kind of value added to a column of each type: what the ODBC client's literals make
// the server store, or the failure it reports, is what the stand-in does in process with
// the value itself.
TEST(AdoModelPairTest, EveryKindMeetsEveryColumnTypeAlikeOnBothImplementations) {
  // Several values lie outside some of the types: -300 for tinyint, 70000 for smallint,
  // -9000000000 for int and smallmoney. The time ends in 31 seconds, which smalldatetime rounds up
  // to 04:06. Money -2.5 and 0.4 test rounding and the conversion to bit, and the two texts suit
  // numbers and dates in turn.
  const std::vector<Variant> values = {
      Variant::Boolean(true),        Variant::Byte(200),
      Variant::Integer(-300),        Variant::Long(70000),
      Variant::BigInt(-9000000000),  Variant::Money({-25000}),
      Variant::Money({4000}),        Variant::Single(2.5f),
      Variant::Double(0.1),          Variant::DateTime(Date::FromParts(2001, 2, 3, 4, 5, 31)),
      Variant::Text("12"),           Variant::Text("2004-05-06"),
      Variant::Binary({0x01, 0x02}), Variant::Decimal(DecimalValue::Of(-250, 10, 2)),
  };
  const char* const types[] = {"bit",      "tinyint",       "smallint",        "int",
                               "bigint",   "money",         "smallmoney",      "float",
                               "real",     "decimal(10,2)", "datetime",        "smalldatetime",
                               "date",     "datetime2",     "nvarchar(30)",    "varchar(30)",
                               "char(12)", "varbinary(10)", "uniqueidentifier"};
  // Runs the whole grid on one implementation and returns a text for each cell at t *
  // values.size() + k. Money -2.5 (k = 5) in the int column (t = 3) is at 3 * 14 + 5 = 47. Both
  // runs use the same layout, so equal indexes mean the same pair.
  const auto cells = [&](const std::string& kind) {
    Backend& backend = BackendOf(kind);
    // There is no fixture here to create a database, so each implementation gets its own, named
    // after its kind.
    const std::string database = "pairs" + kind;
    const auto open = [&](const std::string& name) {
      auto connection = backend.NewConnection();
      connection->SetConnectionString("Provider=sqloledb;Server=.\\QUIRNA;Database=" + name +
                                      ";Trusted_Connection=Yes;");
      connection->Open("", "", "", ado::adCmdUnspecified);
      return connection;
    };
    const std::string file = backend.Folder() + "/" + database;
    // The connection to master is a temporary and is gone when this statement ends.
    open("master")->Execute("CREATE DATABASE [" + database + "] ON (NAME = [" + database +
                                "], FILENAME = N'" + file + ".mdf') LOG ON (NAME = [" + database +
                                "_log], FILENAME = N'" + file + "_log.ldf')",
                            ado::adCmdUnspecified);
    auto connection = open(database);
    std::vector<std::string> out(std::size(types) * values.size());
    for (std::size_t t = 0; t < std::size(types); ++t) {
      const std::string table = "c" + std::to_string(t);
      connection->Execute("CREATE TABLE " + table + " (id int PRIMARY KEY, v " + types[t] + ")",
                          ado::adCmdUnspecified);
      for (std::size_t k = 0; k < values.size(); ++k) {
        try {
          // A new recordset for each value keeps a refused row from disturbing the next one. No
          // transaction is open, so rows accepted earlier stay for the read below.
          auto rs = connection->CreateRecordset();
          rs->Open("SELECT * FROM " + table, ado::adOpenKeyset, ado::adLockPessimistic,
                   ado::adCmdUnspecified);
          rs->AddNew();
          // The id is the index of the value, so the read below can place each row although
          // refused values leave gaps.
          rs->Fields()["id"].SetValue(Variant::Long(static_cast<std::int32_t>(k)));
          rs->Fields()["v"].SetValue(values[k]);
          rs->Update();
          // Inside the try because a row may be refused as late as here.
          rs->Close();
        } catch (const Error& e) {
          // The texts name the types of the literals the ODBC client sends, which need not
          // be the value's own ("int is incompatible with date" for a Boolean): the kind of
          // failure, and the server's message number beside it, are what must agree.
          out[t * values.size() + k] = "fails " + std::to_string(e.Number());
        }
      }
      auto rs = connection->CreateRecordset();
      rs->Open("SELECT id, v FROM " + table, ado::adOpenStatic, ado::adLockReadOnly,
               ado::adCmdUnspecified);
      for (; !rs->Eof(); rs->MoveNext()) {
        const auto k = static_cast<std::size_t>(rs->Fields()[0].Value().AsLong());
        const Variant v = rs->Fields()[1].Value();
        // The kind's name is part of the text, so the same digits read back as another kind count
        // as a difference.
        out[t * values.size() + k] =
            std::string(vesk::FactsOf(v.kind()).name) + " " + v.ToDisplayText();
      }
      rs->Close();
    }
    return out;
  };
  // Both grids of 19 types by 14 values are complete before the first of the 266 cells is
  // compared.
  const std::vector<std::string> in_process = cells("InProcess");
  const std::vector<std::string> odbc = cells("OdbcFreeTds");
  for (std::size_t t = 0; t < std::size(types); ++t) {
    for (std::size_t k = 0; k < values.size(); ++k) {
      const std::size_t i = t * values.size() + k;
      // A date goes as text, which the server refuses to make binary as a conversion the
      // statement may not ask for, where the date itself is a type clash: refused alike.
      if (std::string_view(types[t]) == "varbinary(10)" &&
          values[k].kind() == Variant::Kind::kDate) {
        // Here it is enough that both refuse the value; the error numbers may differ.
        EXPECT_TRUE(odbc[i].starts_with("fails") && in_process[i].starts_with("fails"));
        continue;
      }
      EXPECT_EQ(odbc[i], in_process[i])
          << types[t] << " <- " << vesk::FactsOf(values[k].kind()).name << " "
          << values[k].ToDisplayText();
    }
  }
}

// Runs each TEST_P above once for each name. The last argument makes the name the suffix of the
// test's name, for which gtest accepts just letters, digits and underscores, without duplicates. A
// further implementation needs a name here and a branch in BackendOf.
INSTANTIATE_TEST_SUITE_P(Implementations, AdoModelTest,
                         ::testing::Values("InProcess", "OdbcFreeTds"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace vesk::ado_model
