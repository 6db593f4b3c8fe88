// Values through the engine: every field type stored and read back, conversions where a
// value meets a field of another type, counters, and Jet's comparisons.

#include <gtest/gtest.h>

#include "dataaccess/jet/engine.h"
#include "dataaccess/jet/tabledefs.h"
#include "dataaccess/value_kinds.h"
#include "tests/jet/jet_test_util.h"
#include "tests/jet/type_cases.h"

namespace vesk::jet_test {
namespace {

using test_support::TempDir;

// Each test gets its own directory and engine. The engine is declared after the directory, so it
// is destroyed first, and a database held in a test body is gone before either.
class JetValuesTest : public ::testing::Test {
 protected:
  // Builds the file from the statements, then opens it with the fixture's engine. The file name is
  // fixed, so a test that needs several databases must use other names or its own TempDir.
  std::unique_ptr<dao::Database> Make(const std::vector<std::string>& statements) {
    const std::string path = dir_ / "values.mdb";
    MakeDatabase(path, statements);
    return engine_->OpenDatabase(path, Connect(""));
  }

  TempDir dir_;
  std::unique_ptr<dao::DBEngine> engine_ = jet::CreateEngine();
};

// Column i of the table belongs to cases[i], so both rows are checked by position. Row one holds
// the literals. Row two holds Nulls, except in the counter column, which the second INSERT leaves
// out.
TEST_F(JetValuesTest, EveryTypeRoundTripsWithNull) {
  const auto cases = TypeCases();
  std::vector<std::string> statements{CreateStatement("t", cases)};
  for (const auto& s : InsertStatements("t", cases)) statements.push_back(s);
  auto db = Make(statements);

  // The type is checked both in the table definition and in the recordset's field, since each
  // reports it through its own object.
  dao::Fields& defined = db->TableDefs()["t"].Fields();
  auto rs = db->OpenRecordset("SELECT * FROM t");
  // Fatal, because without a current row the field reads below would have nothing to compare.
  ASSERT_FALSE(rs->Eof());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const TypeCase& c = cases[i];
    SCOPED_TRACE(c.ddl + " " + c.literal);
    const auto index = static_cast<std::int16_t>(i);
    EXPECT_EQ(defined[index].Type(), c.code);
    EXPECT_EQ(rs->Fields()[index].Type(), c.code);
    EXPECT_EQ(rs->Fields()[index].Value(), c.value) << rs->Fields()[index].Value().ToDisplayText();
  }
  rs->MoveNext();
  ASSERT_FALSE(rs->Eof());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].ddl);
    const Variant v = rs->Fields()[static_cast<std::int16_t>(i)].Value();
    if (cases[i].nullable) {
      EXPECT_TRUE(v.IsNull()) << v.ToDisplayText();
    } else {
      EXPECT_EQ(v, Variant::Long(42));  // the counter numbered on from 41
    }
  }
  rs->MoveNext();
  EXPECT_TRUE(rs->Eof());
}

// A field's DEFAULT as the table's definition writes it in Jet SQL, run again in another
// file, gives a new row the same value as the first file: the Jet literal of each kind and
// the stored form of the default agree with a value stored through a row.
TEST_F(JetValuesTest, EveryTypeKeepsItsDefaultThroughTheTableDefinition) {
  // With no statements this is an empty database. The second file gets its own engine, so what it
  // knows of a table can come only from the definition text run in it.
  auto db = Make({});
  auto copy_engine = jet::CreateEngine();
  const std::string copy_path = dir_ / "copy.mdb";
  jet::CreateDatabase(copy_path, "");
  auto copy = copy_engine->OpenDatabase(copy_path, Connect(""));
  const auto cases = TypeCases();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const TypeCase& c = cases[i];
    if (!c.nullable) continue;  // a counter takes no default
    SCOPED_TRACE(c.ddl + " DEFAULT " + c.literal);
    const std::string table = "d" + std::to_string(i);
    // The id column gives the later INSERT something to name, so that f is left out and has to
    // take its default.
    db->Execute("CREATE TABLE " + table + " (id LONG, f " + c.ddl + " DEFAULT " + c.literal + ")");
    // CreateSql belongs to the Jet class, not to the interface TableDefs returns. A cast to a
    // reference throws std::bad_cast if the object is of another class.
    const std::string definition =
        dynamic_cast<jet::JetTableDef&>(db->TableDefs()[table]).CreateSql();
    // Keeps the text before the first semicolon, so one bare statement is run. A case whose
    // literal held a semicolon would be cut short here; none does now.
    copy->Execute(definition.substr(0, definition.find(';')));
    // Both files get the same INSERT and the same check, so a default lost in the definition shows
    // up in the copy alone.
    for (dao::Database* where : {db.get(), copy.get()}) {
      where->Execute("INSERT INTO " + table + " (id) VALUES (1)");
      auto rs = where->OpenRecordset("SELECT f FROM " + table);
      ASSERT_FALSE(rs->Eof());
      EXPECT_EQ(rs->Fields()[0].Value(), c.value)
          << definition << " gave " << rs->Fields()[0].Value().ToDisplayText();
    }
  }
}

// A constant in a query is a field of the type its kind makes (value_kinds.h), and keeps
// its value.
TEST_F(JetValuesTest, AConstantIsAFieldOfTheTypeOfItsKind) {
  // The table has one row so that selecting a constant from it yields exactly one record.
  auto db = Make({"CREATE TABLE one (id LONG)", "INSERT INTO one VALUES (1)"});
  const struct {
    const char* literal;
    Variant value;
  } cases[] = {
      {"TRUE", Variant::Boolean(true)},
      {"7", Variant::Long(7)},
      {"1.5", Variant::Double(1.5)},
      {"#2001-02-03 04:05:06#", Variant::DateTime(Date::FromParts(2001, 2, 3, 4, 5, 6))},
      {"'it''s'", Variant::Text("it's")},
      {"0x00FF", Variant::Binary({0x00, 0xFF})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.literal);
    auto rs = db->OpenRecordset(std::string("SELECT ") + c.literal + " AS x FROM one");
    ASSERT_FALSE(rs->Eof());
    // The expected type is looked up from the kind of the expected value, so the list above needs
    // no type column.
    EXPECT_EQ(rs->Fields()[0].Type(), vesk::FactsOf(c.value.kind()).jet_type);
    EXPECT_EQ(rs->Fields()[0].Value(), c.value) << rs->Fields()[0].Value().ToDisplayText();
  }
}

TEST_F(JetValuesTest, ValuesConvertWhenTheyMeetAFieldOfAnotherType) {
  // A failure of 0 means the value converts and expected is compared. Otherwise failure is the
  // error number both inserts must give, and expected stays unused.
  struct Case {
    const char* source_type;
    const char* source_literal;
    const char* target_type;
    Variant expected;  // when it converts
    long failure = 0;  // otherwise
  };
  // Currency counts ten-thousandths, so 5 becomes 50000, and '12.34567' is 123456.7 of them,
  // rounded to 123457. Exact halves go to the even neighbour: 2.5 gives 2, 3.5 gives 4, and 0.125
  // at scale 2 gives 12 hundredths. Among the failures, 3349 is a number out of range, 3464 a
  // value that cannot be read as the target type and 3163 text longer than its field.
  // DECIMAL(28,1) has room for 27 whole digits, so 28 nines do not fit.
  const Case cases[] = {
      {"LONG", "5", "CURRENCY", Variant::Money(Currency{50000})},
      {"CURRENCY", "1.5", "DOUBLE", Variant::Double(1.5)},
      {"CURRENCY", "2.5", "LONG", Variant::Long(2)},  // half to even
      {"DOUBLE", "3.5", "INTEGER", Variant::Integer(4)},
      {"TEXT(10)", "' 12 '", "LONG", Variant::Long(12)},
      {"TEXT(10)", "'12.34567'", "CURRENCY", Variant::Money(Currency{123457})},
      {"YESNO", "TRUE", "LONG", Variant::Long(-1)},
      {"LONG", "7", "YESNO", Variant::Boolean(true)},
      {"DATETIME", "#2009-07-14 16:30#", "TEXT(30)", Variant::Text("2009-07-14 16:30:00")},
      {"TEXT(30)", "'2010-01-03'", "DATETIME", Variant::DateTime(Date::FromParts(2010, 1, 3))},
      {"DATETIME", "#1900-01-01 12:00#", "DOUBLE", Variant::Double(2.5)},
      {"TEXT(40)", "'6f9619ff-8b86-d011-b42d-00c04fc964ff'", "GUID",
       Variant::Text("{6F9619FF-8B86-D011-B42D-00C04FC964FF}")},
      {"DECIMAL(10,4)", "2.5", "LONG", Variant::Long(2)},
      {"DECIMAL(12,4)", "-3.1416", "DOUBLE", Variant::Double(-3.1416)},
      {"DECIMAL(28,2)", "'12345678901234567890123456.78'", "TEXT(40)",
       Variant::Text("12345678901234567890123456.78")},
      {"CURRENCY", "1.2345", "DECIMAL(10,2)", Variant::Decimal(DecimalValue::Of(123, 10, 2))},
      {"DECIMAL(10,3)", "0.125", "DECIMAL(10,2)", Variant::Decimal(DecimalValue::Of(12, 10, 2))},
      {"TEXT(40)", "'-0.5'", "DECIMAL(28,27)",
       Variant::Decimal(DecimalValue::Of(-5 * PowerOfTen(26), 28, 27))},
      {"LONG", "1000", "DECIMAL(3,0)", Variant(), 3349},
      {"DECIMAL(28,0)", "9999999999999999999999999999", "DECIMAL(28,1)", Variant(), 3349},
      {"TEXT(10)", "'1.5x'", "DECIMAL(5,2)", Variant(), 3464},
      {"TEXT(10)", "'abc'", "LONG", Variant(), 3464},
      {"TEXT(10)", "'abcdef'", "TEXT(5)", Variant(), 3163},
      {"LONG", "300", "BYTE", Variant(), 3349},
      {"LONG", "70000", "INTEGER", Variant(), 3349},
      {"DOUBLE", "1E300", "SINGLE", Variant(), 3349},
      {"LONGBINARY", "0x01", "TEXT(10)", Variant(), 3464},
      {"TEXT(10)", "'no guid'", "GUID", Variant(), 3464},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.source_type) + " " + c.source_literal + " -> " + c.target_type);
    // Tables s and t have different column types in each case, so each case needs a new file.
    TempDir dir;
    const std::string path = dir / "conv.mdb";
    MakeDatabase(path, {std::string("CREATE TABLE s (v ") + c.source_type + ")",
                        std::string("CREATE TABLE t (v ") + c.target_type + ")",
                        std::string("INSERT INTO s VALUES (") + c.source_literal + ")"});
    auto db = engine_->OpenDatabase(path, Connect(""));
    // The same conversion applies to a literal inserted straight into the target.
    const long direct = FailureNumber(
        [&] { db->Execute(std::string("INSERT INTO t VALUES (") + c.source_literal + ")"); });
    // The second path takes the value from a stored field of the source type instead of from a
    // literal. Both must end the same way, and when they succeed t holds two rows.
    const long copied = FailureNumber([&] { db->Execute("INSERT INTO t SELECT v FROM s"); });
    EXPECT_EQ(direct, c.failure);
    EXPECT_EQ(copied, c.failure);
    if (c.failure != 0) {
      // A refused value must leave no row behind, whichever of the two inserts tried it.
      EXPECT_TRUE(Query(*db, "SELECT * FROM t").empty());
      continue;
    }
    auto rs = db->OpenRecordset("SELECT v FROM t");
    // Two rows are in t, but DAO counts the records visited so far, and a newly opened recordset
    // has visited just the first. The loop below checks both.
    EXPECT_EQ(rs->RecordCount(), 1);
    while (!rs->Eof()) {
      EXPECT_EQ(rs->Fields()["v"].Value(), c.expected) << rs->Fields()["v"].Value().ToDisplayText();
      rs->MoveNext();
    }
  }
}

// COUNTER(100, 5) starts at 100 and steps by 5. The rows a and b get 100 and 105, the explicit 200
// is accepted, and numbering goes on from there with 205 and 210.
TEST_F(JetValuesTest, CountersNumberOnFromTheLargest) {
  auto db = Make({"CREATE TABLE t (id COUNTER(100, 5) PRIMARY KEY, name TEXT(10))",
                  "CREATE TABLE src (name TEXT(10))", "INSERT INTO src VALUES ('x')",
                  "INSERT INTO src VALUES ('y')"});
  db->Execute("INSERT INTO t (name) VALUES ('a')");
  db->Execute("INSERT INTO t (name) VALUES ('b')");
  db->Execute("INSERT INTO t (id, name) VALUES (200, 'c')");
  // ORDER BY settles which row is numbered first: x gets 205 and y gets 210.
  db->Execute("INSERT INTO t (name) SELECT name FROM src ORDER BY name");
  EXPECT_EQ(Query(*db, "SELECT id, name FROM t ORDER BY id"),
            (Rows{{"100", "a"}, {"105", "b"}, {"200", "c"}, {"205", "x"}, {"210", "y"}}));
  // A counter may be given a value on insert but not changed afterwards.
  EXPECT_EQ(FailureNumber([&] { db->Execute("UPDATE t SET id = 1"); }), 3164);
}

TEST_F(JetValuesTest, MoneyStaysExactInExpressions) {
  auto db = Make({"CREATE TABLE t (a CURRENCY, n LONG)", "INSERT INTO t VALUES (0.1, 3)",
                  "INSERT INTO t VALUES (0.2, 4)"});
  // Only the row 0.2, 4 passes the WHERE, giving a sum of 0.2, a maximum plus one of 1.2 and a
  // product of 0.8. The product stands outside any aggregate, so it is unambiguous only because
  // one row qualifies.
  EXPECT_EQ(Query(*db, "SELECT SUM(a), MAX(a) + 1, a * n FROM t WHERE a > 0.15"),
            (Rows{{"0.2", "1.2", "0.8"}}));
  auto rs = db->OpenRecordset("SELECT SUM(a) AS total FROM t");
  EXPECT_EQ(rs->Fields()["total"].Type(), dao::dbCurrency);
  // 0.1 + 0.2 is 1000 + 2000 ten-thousandths, exactly 3000. The same sum in binary doubles would
  // not be exactly 0.3.
  EXPECT_EQ(rs->Fields()["total"].Value(), Variant::Money(Currency{3000}));
}

// Decimals are held as text at their field's scale; comparisons and sorting go by value.
TEST_F(JetValuesTest, DecimalsCompareAndSortByValue) {
  auto db = Make({"CREATE TABLE t (d DECIMAL(10,2), n LONG)", "INSERT INTO t VALUES (9, 1)",
                  "INSERT INTO t VALUES (10, 2)", "INSERT INTO t VALUES (-1.5, 3)",
                  "INSERT INTO t VALUES (NULL, 4)"});
  // Compared as text, "10.00" would sort before "9.00" and fail the test against 8.999, so both
  // rows in this order show that the numbers are compared.
  EXPECT_EQ(Query(*db, "SELECT d FROM t WHERE d > 8.999 ORDER BY d"), (Rows{{"9.00"}, {"10.00"}}));
  EXPECT_EQ(Query(*db, "SELECT n FROM t WHERE d = 10"), (Rows{{"2"}}));
  // The tests are 9 < 1, 10 < 2, -1.5 < 3 and Null < 4. Only the third is true, and the Null row
  // drops out.
  EXPECT_EQ(Query(*db, "SELECT n FROM t WHERE d < n ORDER BY n"), (Rows{{"3"}}));
  EXPECT_EQ(Query(*db, "SELECT d FROM t WHERE d IS NOT NULL ORDER BY d DESC"),
            (Rows{{"10.00"}, {"9.00"}, {"-1.50"}}));
  EXPECT_EQ(db->TableDefs()["t"].Fields()["d"].Type(), dao::dbDecimal);
}

TEST_F(JetValuesTest, TextComparesAndGroupsRegardlessOfCase) {
  auto db = Make({"CREATE TABLE t (name TEXT(10))", "INSERT INTO t VALUES ('abc')",
                  "INSERT INTO t VALUES ('ABC')", "INSERT INTO t VALUES ('abd')"});
  EXPECT_EQ(Query(*db, "SELECT COUNT(*) FROM t WHERE name = 'aBc'"), (Rows{{"2"}}));
  // abc and ABC fall into one group of two, and abd makes a group of one.
  EXPECT_EQ(Query(*db, "SELECT COUNT(*) FROM t GROUP BY name ORDER BY name"), (Rows{{"2"}, {"1"}}));
  // In Jet patterns [!c] is one character other than c, ? is any one character and # is a digit.
  // The first pattern finds abd without regard to case; the second finds nothing, as no name ends
  // in a digit.
  EXPECT_EQ(Query(*db, "SELECT name FROM t WHERE name LIKE 'AB[!c]' OR name LIKE '?b#'"),
            (Rows{{"abd"}}));
}

// The query of the transaction_types rule, run as Jet runs it: NOT IN with a Null in the
// subquery matches nothing, so a caller that wants the rows with a Null Tid says so.
TEST_F(JetValuesTest, DuplicateFilterQueryRunsAsWritten) {
  const std::string filter =
      "SELECT * FROM transaction_types WHERE Tid NOT IN (SELECT Tid FROM transaction_types "
      "GROUP BY Tid HAVING COUNT(*)>1 )";
  struct Case {
    std::vector<const char*> tids;
    Rows expected;
  };
  // A single Null forms a group of one, so HAVING keeps it out of the subquery and 1 and 3 still
  // match; the Null row itself never does. Two Nulls form a group of two, the subquery then
  // returns a Null, and no row matches.
  const Case cases[] = {
      {{"1", "2", "2", "3"}, {{"1"}, {"3"}}},
      {{"1", "2", "2", "3", "NULL"}, {{"1"}, {"3"}}},
      {{"1", "2", "2", "3", "NULL", "NULL"}, {}},
      {{}, {}},
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::vector<std::string> statements{"CREATE TABLE transaction_types (Tid LONG, Name TEXT(10))"};
    // The text is pasted in unquoted, so "NULL" becomes the SQL Null and the others become
    // numbers.
    for (const char* tid : c.tids) {
      statements.push_back(std::string("INSERT INTO transaction_types (Tid) VALUES (") + tid + ")");
    }
    MakeDatabase(dir / "b.mdb", statements);
    auto db = engine_->OpenDatabase(dir / "b.mdb", Connect(""));
    Rows tids;
    // Only the first column, Tid, is kept. The added ORDER BY makes the result independent of the
    // order in which rows are stored.
    for (const auto& row : Query(*db, filter + " ORDER BY Tid")) tids.push_back({row[0]});
    EXPECT_EQ(tids, c.expected);
  }
  TempDir dir;
  MakeDatabase(
      dir / "n.mdb",
      {"CREATE TABLE transaction_types (Tid LONG)", "INSERT INTO transaction_types VALUES (1)",
       "INSERT INTO transaction_types VALUES (2)", "INSERT INTO transaction_types VALUES (2)",
       "INSERT INTO transaction_types VALUES (NULL)",
       "INSERT INTO transaction_types VALUES (NULL)"});
  auto db = engine_->OpenDatabase(dir / "n.mdb", Connect(""));
  // With Nulls kept out of the subquery it returns just 2, so 1 passes NOT IN, and the IS NULL
  // branch adds both Null rows, which sort first.
  EXPECT_EQ(Query(*db,
                  "SELECT Tid FROM transaction_types WHERE Tid IS NULL OR (Tid IS NOT NULL AND "
                  "Tid NOT IN (SELECT Tid FROM transaction_types WHERE Tid IS NOT NULL GROUP BY "
                  "Tid HAVING COUNT(*)>1)) ORDER BY Tid"),
            (Rows{{"<Null>"}, {"<Null>"}, {"1"}}));
}

}  // namespace
}  // namespace vesk::jet_test
