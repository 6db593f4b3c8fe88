// What users try first on a new server: SELECT without FROM (literals, arithmetic, the
// built-in functions), sys.databases and sp_databases, with the server's types and
// messages.

#include <gtest/gtest.h>

#include <string_view>

#include "dataaccess/sqlserver/errors.h"
#include "tests/sqlserver/instance_fixture.h"

namespace vesk::sqlserver::testing {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// Runs SELECT statements without FROM, the built-in functions and the database catalogue against a
// fresh instance, and compares the text, the column type or the error that comes back. The tests
// that look at columns go through One, which returns a whole ResultSet, while those that need
// values alone use Run. Value and error cases sit in tables of SQL with the expected answer, so a
// new case is one more row. SetUp creates Vesk before each test, and the ids expected later (5 for
// Vesk, 6 for the next database) depend on it being the first one created.
class SelectValuesTest : public InstanceTest {
 protected:
  void SetUp() override { CreateDatabase("Vesk"); }

  // The one result of `sql`, run on Vesk.
  ResultSet One(const std::string& sql) {
    // Each call opens a connection of its own, so no session state passes from one statement to
    // the next.
    std::vector<ResultSet> results = Connect("Vesk")->Execute(sql);
    // EXPECT and not ASSERT, because the fatal macros return without a value and cannot stand in a
    // function that returns a ResultSet.
    EXPECT_EQ(results.size(), 1u) << sql;
    // With no result at all, front() would be undefined, so the caller gets a ResultSet without
    // columns and its own column check stops the test.
    return results.empty() ? ResultSet{} : results.front();
  }
};

// Every row is checked for type as well as text, since a right value in a wrong type would still
// change what a client binds to. An integer literal beyond the int range turns numeric, yet
// -2147483648 stays int because the sign counts as part of the literal.
TEST_F(SelectValuesTest, ComputesValuesWithTheServersTypes) {
  // The type lists its id, length, precision and scale, so numeric rows put 0 for the length:
  // 3000000000 has ten digits and no decimals, hence {kNumeric, 0, 10, 0}.
  struct Case {
    const char* sql;
    const char* text;
    SqlType type;
  };
  // An int operand counts as numeric(10,0). For 1.5 + 1, numeric(2,1) gives one decimal, ten whole
  // digits and one for the carry: (12,1). For 7.0 / 2 the scale is max(6, 1 + 10 + 1) = 12 and the
  // precision 1 + 12 = 13. When the precision would pass 38 the scale shrinks: two numeric(28,18)
  // factors ask for (57,36), the whole part needs 21 digits, and 17 remain for decimals. Division
  // of a 34-digit whole part would leave 4, but six are kept, giving (38,6).
  const Case cases[] = {
      {"SELECT 1", "1", {TypeId::kInt}},
      {"SELECT -2147483648", "-2147483648", {TypeId::kInt}},
      {"SELECT 3000000000", "3000000000", {TypeId::kNumeric, 0, 10, 0}},
      {"SELECT 'x'", "x", {TypeId::kVarChar, 1}},
      {"SELECT N'één'", "één", {TypeId::kNVarChar, 3}},
      {"SELECT NULL", "NULL", {TypeId::kInt}},
      {"SELECT 0x0aff", "0x0AFF", {TypeId::kVarBinary, 2}},
      {"SELECT 7 / 2", "3", {TypeId::kInt}},
      {"SELECT -7 / 2", "-3", {TypeId::kInt}},
      {"SELECT -7 % 3", "-1", {TypeId::kInt}},
      {"SELECT 1 + 2 * 3", "7", {TypeId::kInt}},
      {"SELECT (1 + 2) * 3", "9", {TypeId::kInt}},
      {"SELECT 10 - 4 - 3", "3", {TypeId::kInt}},
      {"SELECT 2 * -(3 + 1)", "-8", {TypeId::kInt}},
      {"SELECT 1.5 + 1", "2.5", {TypeId::kNumeric, 0, 12, 1}},
      {"SELECT 1.5 * 2", "3.0", {TypeId::kNumeric, 0, 13, 1}},
      {"SELECT 7.0 / 2", "3.500000000000", {TypeId::kNumeric, 0, 13, 12}},
      {"SELECT -1.25 - 0.005", "-1.255", {TypeId::kNumeric, 0, 5, 3}},
      {"SELECT 2.0 / 3", "0.666666666667", {TypeId::kNumeric, 0, 13, 12}},
      {"SELECT 1.0 / 3.0", "0.333333", {TypeId::kNumeric, 0, 8, 6}},
      {"SELECT 100000000.5 / 3", "33333333.500000000000", {TypeId::kNumeric, 0, 21, 12}},
      // To 38 digits, computed exactly before the rounding to the result's scale.
      {"SELECT 12345678901234567890123456.7890 + 1",
       "12345678901234567890123457.7890",
       {TypeId::kNumeric, 0, 31, 4}},
      {"SELECT -(12345678901234567890123456.7890 + 1)",
       "-12345678901234567890123457.7890",
       {TypeId::kNumeric, 0, 31, 4}},
      {"SELECT 999999999999999999.0 * 10", "9999999999999999990.0", {TypeId::kNumeric, 0, 30, 1}},
      {"SELECT 12345678901234567890123.5 % 7", "3.5", {TypeId::kNumeric, 0, 11, 1}},
      // Past 38 digits the whole part stays and decimal places go, rounded.
      {"SELECT 1234567890.123456789012345678 * 1234567890.123456789012345678",
       "1524157875323883675.04953515403139768",
       {TypeId::kNumeric, 0, 38, 17}},
      {"SELECT 1000000000000000000000000000000 / 7",
       "142857142857142857142857142857.1428571",
       {TypeId::kNumeric, 0, 38, 7}},
      {"SELECT 0.00000000000000000000000000000000000001 - 1",
       "-1.000000000000000000000000000",
       {TypeId::kNumeric, 0, 38, 27}},
      // A whole part of more than 32 digits keeps six decimal places.
      {"SELECT 1234567890123456789012345678901234.5 / 20",
       "61728394506172839450617283945061.725000",
       {TypeId::kNumeric, 0, 38, 6}},
      {"SELECT 1e3 / 4", "250", {TypeId::kFloat}},
      {"SELECT 1e0 + 0.0000000000000000000005", "1", {TypeId::kFloat}},
      {"SELECT 'a' + N'b'", "ab", {TypeId::kNVarChar, 2}},
      {"SELECT '5' + 1", "6", {TypeId::kInt}},
      {"SELECT NULL + 1", "NULL", {TypeId::kInt}},
      // Text and binary convert explicitly: the bytes of the text in its type's code page.
      {"SELECT CAST('Aé€' AS varbinary(10))", "0x41E980", {TypeId::kVarBinary, 10}},
      {"SELECT CAST(N'Aé' AS varbinary(10))", "0x4100E900", {TypeId::kVarBinary, 10}},
      {"SELECT CAST('abc' AS binary(5))", "0x6162630000", {TypeId::kBinary, 5}},
      {"SELECT CAST('abcdef' AS varbinary(2))", "0x6162", {TypeId::kVarBinary, 2}},
      {"SELECT CAST('abc' AS binary(2))", "0x6162", {TypeId::kBinary, 2}},
      {"SELECT CAST(CAST('ab' AS char(3)) AS varbinary)", "0x616220", {TypeId::kVarBinary, 30}},
      {"SELECT CAST(0x01 AS binary(3))", "0x010000", {TypeId::kBinary, 3}},
      {"SELECT CAST(0x41E980 AS varchar(10))", "Aé€", {TypeId::kVarChar, 10}},
      {"SELECT CAST(0x4100E900 AS nvarchar(10))", "Aé", {TypeId::kNVarChar, 10}},
      {"SELECT CAST(0x410042 AS nvarchar(10))", "A", {TypeId::kNVarChar, 10}},  // half a unit
      {"SELECT CAST(0x616263 AS char(5))", "abc  ", {TypeId::kChar, 5}},
      {"SELECT CAST(0x616263 AS varchar(2))", "ab", {TypeId::kVarChar, 2}},
      {"SELECT CAST(NULL AS varbinary(2))", "NULL", {TypeId::kVarBinary, 2}},
      // Styles 1 and 2: hexadecimal digits, with and without 0x.
      {"SELECT CONVERT(varchar(10), 0x0AFF, 1)", "0x0AFF", {TypeId::kVarChar, 10}},
      {"SELECT CONVERT(varchar(10), 0x0AFF, 2)", "0AFF", {TypeId::kVarChar, 10}},
      {"SELECT CONVERT(varchar(10), 0x0AFF, 0)", "\nÿ", {TypeId::kVarChar, 10}},
      {"SELECT CONVERT(varbinary(4), '0x0aff', 1)", "0x0AFF", {TypeId::kVarBinary, 4}},
      {"SELECT CONVERT(varbinary(4), '0AFF', 2)", "0x0AFF", {TypeId::kVarBinary, 4}},
      {"SELECT CONVERT(binary(3), N'0AFF', 2)", "0x0AFF00", {TypeId::kBinary, 3}},
      {"SELECT CONVERT(varbinary(1), '0AFF', 2)", "0x0A", {TypeId::kVarBinary, 1}},
  };
  for (const Case& c : cases) {
    // Adds the statement to any failure reported in this pass, including those raised inside One.
    SCOPED_TRACE(c.sql);
    const ResultSet r = One(c.sql);
    // Fatal on purpose: the checks below index columns[0], which does not exist if One came back
    // empty.
    ASSERT_EQ(r.columns.size(), 1u);
    EXPECT_EQ(r.columns[0].name, "");
    EXPECT_EQ(r.columns[0].type, c.type) << r.columns[0].type.ToSql();
    // Comparing all rows also proves that there is exactly one row with one value. NULL arrives
    // here as the word NULL and binary as 0x with capital digits.
    EXPECT_EQ(Texts(r), (Rows{{c.text}}));
  }
}

// Covers the four ways to name a column: AS with a plain name, brackets without AS, a quoted
// string after AS, and a bare name. ORDER BY may use such a name even though no table is there.
TEST_F(SelectValuesTest, NamesColumnsAndOrdersAndLimitsTheOneRow) {
  const ResultSet r = One("SELECT 1 AS n, 'x' [text], 2.5 AS 'dec', 3 bare");
  ASSERT_EQ(r.columns.size(), 4u);
  EXPECT_EQ(r.columns[0].name, "n");
  EXPECT_EQ(r.columns[1].name, "text");
  EXPECT_EQ(r.columns[2].name, "dec");
  EXPECT_EQ(r.columns[3].name, "bare");
  EXPECT_EQ(Texts(r), (Rows{{"1", "x", "2.5", "3"}}));
  EXPECT_EQ(Run("SELECT 1 AS n ORDER BY n DESC", "Vesk"), (Rows{{"1"}}));
  // The 0 is the limit and the 1 is the selected literal, so the single row is cut away.
  EXPECT_EQ(Run("SELECT TOP 0 1", "Vesk"), Rows{});
  // Without FROM the select works on one implied row, which is what COUNT(*) counts.
  EXPECT_EQ(Run("SELECT COUNT(*)", "Vesk"), (Rows{{"1"}}));
}

TEST_F(SelectValuesTest, AnswersTheBuiltInFunctions) {
  // The argument of DB_ID is matched without regard to case, and an id that no database has gives
  // NULL instead of an error.
  EXPECT_EQ(Run("SELECT DB_NAME(), DB_ID(), DB_NAME(1), DB_ID('MASTER'), DB_NAME(999)", "Vesk"),
            (Rows{{"Vesk", "5", "master", "1", "NULL"}}));
  // The answer follows the database of the connection, and function names may be written in lower
  // case.
  EXPECT_EQ(Run("SELECT db_name()", "master"), (Rows{{"master"}}));

  const ResultSet now = One("SELECT GETDATE(), CURRENT_TIMESTAMP");
  EXPECT_EQ(now.columns[0].type, SqlType{TypeId::kDateTime});
  // Digits where the pattern has 9, the rest as written.
  const auto looks_like = [](const std::string& text, std::string_view pattern) {
    // Equal lengths are required first, so the loop can index the pattern with the position in the
    // text.
    if (text.size() != pattern.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
      const bool digit = text[i] >= '0' && text[i] <= '9';
      // Under a 9 any digit passes and anything else fails; under another character the two must
      // be the same. So "2009-07-14" fits "9999-99-99" but "2009/07/14" does not.
      if (pattern[i] == '9' ? !digit : text[i] != pattern[i]) return false;
    }
    return true;
  };
  // Held in a variable because the loop below walks a reference into it; calling at(0) on the
  // temporary itself could leave that reference dangling.
  const Rows now_rows = Texts(now);
  // A datetime's ticks of 1/300 s, shown when the clock is not on a whole second.
  for (const std::string& text : now_rows.at(0)) {
    // Ticks of 1/300 s fall at 3.33, 6.67 and 10 ms, shown as .003, .007 and .010, so the last
    // digit can be 0, 3 or 7 only. The shorter pattern accepts a time without a fraction.
    EXPECT_TRUE(looks_like(text, "9999-99-99 99:99:99") ||
                (looks_like(text, "9999-99-99 99:99:99.999") &&
                 std::string_view("037").find(text.back()) != std::string_view::npos))
        << text;
  }

  // A client that asks what it talks to must learn that it is not a real server.
  const std::string version = Texts(One("SELECT @@version"))[0][0];
  EXPECT_NE(version.find("stand-in"), std::string::npos) << version;
  EXPECT_NE(version.find(VESK_VERSION), std::string::npos) << version;
}

// Computed expressions must also work as the source of an INSERT and next to table columns, while
// a view may contain none of them.
TEST_F(SelectValuesTest, ComputedValuesWorkBesideColumnsAndInInserts) {
  Run("CREATE TABLE t (id int, name nvarchar(10), price decimal(5,2))", "Vesk");
  // The values are computed before they are stored: 2, 'ab' and 2.50, which fits decimal(5,2).
  Run("INSERT INTO t SELECT 1 + 1, N'a' + 'b', 1.25 * 2", "Vesk");
  // TOP 0 yields no rows, so this statement succeeds without storing anything, and the query below
  // still finds a single row.
  Run("INSERT INTO t (id, name) SELECT TOP 0 9, 'none'", "Vesk");
  EXPECT_EQ(Run("SELECT id, name, price, 'const' AS c, DB_NAME() FROM t", "Vesk"),
            (Rows{{"2", "ab", "2.50", "const", "Vesk"}}));
  // The message names varchar, the type of the literal, and int, the type of the column it was
  // meant for.
  ExpectError([&] { Run("INSERT INTO t (id) SELECT 'x'", "Vesk"); },
              "Conversion failed when converting the varchar value 'x' to data type int.");
  ExpectError([&] { Run("CREATE VIEW v AS SELECT 1 AS n", "Vesk"); },
              "A view of this server selects the columns of a table only.");
  // One real column does not make the view acceptable: GETDATE() beside id is refused with the
  // same message as a view without a table.
  ExpectError([&] { Run("CREATE VIEW v AS SELECT id, GETDATE() AS d FROM t", "Vesk"); },
              "A view of this server selects the columns of a table only.");
}

TEST_F(SelectValuesTest, FailsWithTheServersMessages) {
  // Some messages are given only in part. 2147483647 + 1 fails because int arithmetic stays int
  // and does not widen to numeric. The division of a 38-digit number by 3 fails because six
  // decimals are kept, which leaves 32 digits for the whole part, and the quotient needs more. For
  // binary conversions, style 1 insists on the 0x prefix and an even number of digits, so both
  // '0AFF' and '0x0AF' are refused.
  const std::pair<const char*, const char*> cases[] = {
      {"SELECT 1 / 0", "Divide by zero error encountered."},
      {"SELECT 1.5 % 0", "Divide by zero error encountered."},
      {"SELECT 1e0 / 0", "Divide by zero error encountered."},
      {"SELECT 2147483647 + 1",
       "Arithmetic overflow error converting expression to data type int."},
      {"SELECT -(-2147483648)",
       "Arithmetic overflow error converting expression to data type int."},
      {"SELECT 99999999999999999999999999999999999999 * 10",
       "Arithmetic overflow error converting expression to data type numeric."},
      {"SELECT 99999999999999999999999999999999999999 + 1",
       "Arithmetic overflow error converting expression to data type numeric."},
      {"SELECT 10000000000000000000000000000000000000 / 3",
       "Arithmetic overflow error converting expression to data type numeric."},
      {"SELECT 123456789012345678 / 0.000000000000000001",
       "Arithmetic overflow error converting expression to data type numeric."},
      {"SELECT 'a' + 1",
       "Conversion failed when converting the varchar value 'a' to data type int."},
      {"SELECT 'a' - 'b'", "The data types varchar and varchar are incompatible in the subtract"},
      {"SELECT 0x01 + 1", "The data types varbinary and int are incompatible in the add operator."},
      {"SELECT -'a'", "Operand data type varchar is invalid for minus operator."},
      {"SELECT GETDATE() + 1", "This server does not compute with date and time values."},
      {"SELECT nope", "Invalid column name 'nope'."},
      {"SELECT 1 + nope", "Invalid column name 'nope'."},
      {"SELECT 1 AS n ORDER BY m", "Invalid column name 'm'."},
      {"SELECT *", "Must specify table to select from."},
      {"SELECT NOSUCH()", "'NOSUCH' is not a recognized built-in function name."},
      {"SELECT GETDATE(1)", "The getdate function requires 0 argument(s)."},
      {"SELECT @@NOSUCH", "Must declare the scalar variable \"@@NOSUCH\"."},
      {"SELECT @x", "Must declare the scalar variable \"@x\"."},
      {"EXEC sp_nosuch", "Could not find stored procedure 'sp_nosuch'."},
      {"SELECT CONVERT(varbinary, '0AFF', 1)", "Error converting data type varchar to varbinary."},
      {"SELECT CONVERT(varbinary, '0x0AF', 1)", "Error converting data type varchar to varbinary."},
      {"SELECT CONVERT(varbinary, N'zz', 2)", "Error converting data type nvarchar to varbinary."},
      {"SELECT CONVERT(varchar, 0x01, 3)",
       "3 is not a valid style number when converting from varbinary to varchar."},
  };
  for (const auto& [sql, message] : cases) {
    SCOPED_TRACE(sql);
    // The lambda captures a structured binding, which needs C++20.
    ExpectError([&] { Run(sql, "Vesk"); }, message);
  }
}

TEST_F(SelectValuesTest, ListsTheDatabasesAsClientsQueryThem) {
  // Second database after Vesk, so it takes the next id, 6.
  CreateDatabase("Alpha");
  Run("CREATE TABLE filler (a nvarchar(100)); INSERT INTO filler VALUES ('x')", "Alpha");

  // Ordering by id puts Vesk before Alpha; ordering by name would reverse them.
  const Rows listed =
      Run("SELECT name, database_id, state_desc, is_read_only, recovery_model_desc FROM "
          "sys.databases ORDER BY database_id",
          "Vesk");
  EXPECT_EQ(listed, (Rows{{"master", "1", "ONLINE", "0", "SIMPLE"},
                          {"Vesk", "5", "ONLINE", "0", "SIMPLE"},
                          {"Alpha", "6", "ONLINE", "0", "SIMPLE"}}));
  // Every database shows when it was made, master included.
  for (const auto& row : Run("SELECT create_date FROM master.sys.databases")) {
    EXPECT_NE(row[0], "NULL");
  }
  // Names compare without regard to case, and the row shows the spelling used at creation.
  EXPECT_EQ(Run("SELECT name FROM sys.databases WHERE name = 'VESK'"), (Rows{{"Vesk"}}));
  EXPECT_EQ(Run("SELECT COUNT(*) FROM sys.databases"), (Rows{{"3"}}));

  // An id stays with its database when another goes.
  Run("DROP DATABASE Vesk");
  // Ids are not positions in the list: with Vesk gone Alpha is the only user database, yet it
  // keeps 6.
  EXPECT_EQ(Run("SELECT database_id FROM sys.databases WHERE name = 'Alpha'"), (Rows{{"6"}}));

  const ResultSet sp = Connect("master")->Execute("EXEC sp_databases").at(0);
  ASSERT_EQ(sp.columns.size(), 3u);
  EXPECT_EQ(sp.columns[0].name, "DATABASE_NAME");
  EXPECT_EQ(sp.columns[1].name, "DATABASE_SIZE");
  EXPECT_EQ(sp.columns[2].name, "REMARKS");
  const Rows rows = Texts(sp);
  // Vesk was dropped above, so only two databases are left; the check is fatal because both rows
  // are indexed next.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0][0], "Alpha");  // by name
  EXPECT_EQ(rows[1][0], "master");
  // The size arrives as text, and std::stol throws if it is not a number, so a NULL size fails the
  // test too.
  EXPECT_GT(std::stol(rows[0][1]), 0);  // kilobytes of its files
  EXPECT_EQ(rows[0][2], "NULL");
  // The long keyword and the dbo prefix must reach the same procedure. The sizes are compared as
  // well, so nothing may write to either database between the two calls.
  EXPECT_EQ(Texts(Connect("master")->Execute("EXECUTE dbo.sp_databases").at(0)), rows);

  ExpectError([&] { Run("SELECT * FROM sys.nothing"); }, "Invalid object name 'sys.nothing'.");
  ExpectError([&] { Run("DELETE FROM sys.databases"); },
              "Ad hoc updates to system catalogs are not allowed.");
}

}  // namespace
}  // namespace vesk::sqlserver::testing
