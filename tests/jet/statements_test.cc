// Jet SQL the engine does not run fails whole, with a number and a text that says where;
// names of any spelling stay names.

#include <gtest/gtest.h>

#include "dataaccess/jet/engine.h"
#include "tests/jet/jet_test_util.h"

namespace vesk::jet_test {
namespace {

using test_support::TempDir;

// Runs every refused statement on one open database and looks at the contents only at the end, so
// a single statement that changed something would show there, whichever it was.
TEST(JetStatementsTest, WhatTheEngineDoesNotUnderstandFailsAndChangesNothing) {
  TempDir dir;
  const std::string path = dir / "s.mdb";
  MakeDatabase(path, {"CREATE TABLE t (a LONG, b TEXT(10))", "INSERT INTO t VALUES (1, 'one')"});
  auto db = jet::CreateEngine()->OpenDatabase(path, "");
  struct Case {
    const char* sql;
    long number;
    // Matched as a substring of the description, so the rest of the wording may change without
    // breaking the test.
    const char* said;  // a piece of the text
  };
  // The cases fail at different stages: while the text is read, when names are looked up, and when
  // values or types are checked. DELETE FROM t; DROP TABLE t is refused as a whole: the DELETE in
  // front must not run first, or the row checked below would be gone. Field names that differ only
  // in case collide, as a and A do. Table u can be reused from case to case because no CREATE for
  // it succeeds.
  const Case cases[] = {
      {"SELEC * FROM t", 3129, "SELEC"},
      {"DELETE * FROM", 3075, "a table name"},
      {"DELETE * FROM t WHERE", 3075, "end of the statement"},
      {"INSERT INTO t VALUES (2, 'two'", 3134, "')'"},
      {"INSERT INTO t (a) 2", 3134, "VALUES or SELECT"},
      {"INSERT INTO t VALUES (2, 'two) ", 3075, "no closing quote"},
      {"DELETE FROM t; DROP TABLE t", 3142, "DROP"},
      {"INSERT INTO t VALUES (2, 'two') garbage", 3142, "garbage"},
      {"CREATE TABLE u (a WIDGET)", 3292, "WIDGET"},
      {"CREATE TABLE u (a TEXT(300))", 3292, "TEXT(300)"},
      {"CREATE TABLE t (a LONG)", 3010, "already exists"},
      {"CREATE TABLE u (a LONG, A TEXT(5))", 3191, "more than once"},
      {"CREATE TABLE [u.v] (a LONG)", 3125, "'.'"},
      {"CREATE TABLE sqlite_master2 (a LONG)", 3125, "sqlite_"},
      {"DROP TABLE MSysObjects", 3027, "system table"},
      {"DELETE FROM MSysSecurity", 3027, "system table"},
      {"DROP TABLE nothing", 3078, "nothing"},
      {"DELETE FROM t WHERE c = 1", 3061, "'c'"},
      {"UPDATE t SET b = Nz(b)", 3085, "Nz"},
      {"INSERT INTO t VALUES (1)", 3346, "not the same"},
      {"INSERT INTO t VALUES ('x', 'y')", 3464, "LONG"},
      {"DELETE FROM t WHERE a = 'x'", 3464, "criteria"},
      {"DELETE FROM t WHERE b > 5 AND b = a", 3464, "compared"},
      {"DELETE FROM t WHERE a IN (SELECT a, b FROM t)", 3306, "one field"},
      {"DELETE FROM t WHERE a = #2009-02-30#", 3075, "not a valid date"},
      {"DELETE FROM t WHERE a = 0x123", 3075, "even number"},
      {"DELETE FROM t WHERE a = 1 ! 2", 3075, "'!'"},
      {"DELETE FROM t WHERE b = [b", 3075, "closing ']'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    // FailureOf adds a test failure of its own when nothing is thrown, and its Error with number 0
    // then also misses the expected number.
    const Error e = FailureOf([&] { db->Execute(c.sql); });
    EXPECT_EQ(e.Number(), c.number) << e.Description();
    EXPECT_NE(e.Description().find(c.said), std::string::npos) << e.Description();
  }
  EXPECT_EQ(Query(*db, "SELECT a, b FROM t"), (Rows{{"1", "one"}}));
  // One is t; the other two are there without the test creating them. A table u left behind by a
  // refused CREATE would make it four.
  EXPECT_EQ(db->TableDefs().Count(), 3);
}

TEST(JetStatementsTest, NamesOfAnySpellingStayNames) {
  TempDir dir;
  const std::string path = dir / "n.mdb";
  // Inside the brackets the double quotes, the semicolons, the DROP TABLE and the comment sign are
  // all just letters of one name. Were the name passed on without proper quoting, the text after
  // the first semicolon could run as a statement and take table t with it.
  const std::string table = "[Order \"Lines\"; DROP TABLE t; --]";
  MakeDatabase(path, {"CREATE TABLE t (a LONG)",
                      "CREATE TABLE " + table +
                          " ([first name] TEXT(20), [select] LONG, "
                          "[it's] MEMO)",
                      "INSERT INTO " + table +
                          " ([first name], [select], [it's]) VALUES ('Ann', "
                          "1, 'x'' y')"});
  auto db = jet::CreateEngine()->OpenDatabase(path, "");
  // The index is zero-based, so 3 is the last of the four tables. The brackets are only notation
  // and are not part of the stored name.
  EXPECT_EQ(db->TableDefs()[3].Name(), "Order \"Lines\"; DROP TABLE t; --");
  // The alias replaces the table's name as the qualifier, and select, a keyword, still works as a
  // field behind it. The doubled quote in the inserted text comes back as one.
  EXPECT_EQ(Query(*db, "SELECT [first name], [select], [it's] FROM " + table +
                           " AS x WHERE x.[select] = 1"),
            (Rows{{"Ann", "1", "x' y"}}));
  EXPECT_EQ(db->TableDefs().Count(), 4);  // t is still there
  db->Execute("DELETE * FROM " + table);
  // Back to three: only the table with the odd name is gone.
  db->Execute("DROP TABLE " + table);
  EXPECT_EQ(db->TableDefs().Count(), 3);
}

TEST(JetStatementsTest, QueriesOfTheSupportedGrammar) {
  TempDir dir;
  const std::string path = dir / "q.mdb";
  // The rows are chosen for the edge cases: soap has two orders, tea has one, and salt has neither
  // an order nor a price. Salt therefore tests the outer join, the count of 0 and the handling of
  // Null.
  MakeDatabase(
      path,
      {"CREATE TABLE p (id LONG PRIMARY KEY, name TEXT(10), price CURRENCY)",
       "CREATE TABLE o (pid LONG, qty INTEGER, day DATETIME)",
       "INSERT INTO p VALUES (1, 'soap', 1.5)", "INSERT INTO p VALUES (2, 'tea', 3)",
       "INSERT INTO p VALUES (3, 'salt', NULL)", "INSERT INTO o VALUES (1, 2, #2009-07-14#)",
       "INSERT INTO o VALUES (1, 3, #2009-07-15#)", "INSERT INTO o VALUES (2, 1, #2010-01-03#)"});
  auto db = jet::CreateEngine()->OpenDatabase(path, "");
  struct Case {
    const char* sql;
    Rows expected;
  };
  const Case cases[] = {
      {"SELECT TOP 2 name FROM p ORDER BY name", {{"salt"}, {"soap"}}},
      {"SELECT DISTINCT pid FROM o ORDER BY pid DESC", {{"2"}, {"1"}}},
      {"SELECT p.name, SUM(o.qty) AS n FROM p INNER JOIN o ON p.id = o.pid GROUP BY p.name "
       "HAVING SUM(o.qty) > 1 ORDER BY p.name",
       {{"soap", "5"}}},
      {"SELECT name FROM (p LEFT JOIN o ON p.id = o.pid) WHERE o.pid IS NULL", {{"salt"}}},
      {"SELECT name FROM p, o WHERE p.id = o.pid AND o.day BETWEEN #7/14/2009# AND "
       "'2009-07-14 23:59:59'",
       {{"soap"}}},
      {"SELECT name FROM p WHERE price * 2 >= 3 AND NOT name LIKE 't*'", {{"soap"}}},
      {"SELECT name & '/' & id, id MOD 2, id \\ 2, id / 2 FROM p WHERE id = 3",
       {{"salt/3", "1", "1", "1.5"}}},
      {"SELECT name FROM p WHERE EXISTS (SELECT * FROM o WHERE o.pid = p.id AND qty > 2)",
       {{"soap"}}},
      {"SELECT name, (SELECT COUNT(*) FROM o WHERE o.pid = p.id) FROM p WHERE id IN (2, 3) "
       "ORDER BY id",
       {{"tea", "1"}, {"salt", "0"}}},
      {"SELECT MIN(day), MAX(price), AVG(qty), COUNT(price) FROM o, p",
       {{"2009-07-14 00:00:00", "3", "2", "6"}}},
      {"SELECT -price, price + 1, id + 0.5 FROM p WHERE price IS NOT NULL AND id <> 2",
       {{"-1.5", "2.5", "1.5"}}},
      {"SELECT 1 + 1, 'a', #2009-07-14#, TRUE, NULL",
       {{"2", "a", "2009-07-14 00:00:00", "True", "<Null>"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    // An Error is caught for each case, so one query that fails does not hide the results of those
    // after it.
    try {
      EXPECT_EQ(Query(*db, c.sql), c.expected);
    } catch (const Error& e) {
      ADD_FAILURE() << e.Number() << " " << e.Description();
    }
  }
  // Output names: a field's own, an alias, Jet's ExprNNNN, and fields of one name from two
  // tables told apart by their table.
  db->Execute("CREATE TABLE q (id LONG, name TEXT(10))");
  // Table q is empty, so the join yields no rows; only the field names matter here.
  auto rs = db->OpenRecordset(
      "SELECT o.pid AS x, qty + 1, PRICE, * FROM p INNER JOIN q ON p.id = q.id, o");
  std::vector<std::string> names;
  for (std::int16_t i = 0; i < rs->Fields().Count(); ++i) names.push_back(rs->Fields()[i].Name());
  // PRICE comes out in the spelling of the table, and the first expression gets 1000 although it
  // is the second field. The star expands the tables in FROM order: id and name occur in both p
  // and q and get a prefix, while the fields of o need none. The prefix is only for fields of
  // different tables: price, selected once by name and once by the star, appears twice under the
  // same name.
  EXPECT_EQ(names, (std::vector<std::string>{"x", "Expr1000", "price", "p.id", "p.name", "price",
                                             "q.id", "q.name", "pid", "qty", "day"}));
}

// A number literal beyond a Double overflows, as Jet's does, and is never stored as 0; one
// too small for a Double is what it rounds to. A refused statement writes nothing.
TEST(JetStatementsTest, NumberLiteralsBeyondADoubleOverflow) {
  TempDir dir;
  const std::string path = dir / "n.mdb";
  MakeDatabase(path, {"CREATE TABLE t (id LONG, v DOUBLE)"});
  auto db = jet::CreateEngine()->OpenDatabase(path, "");
  // The last literal has no exponent: its 401 digits alone exceed the range, so the check cannot
  // rely on the exponent as written.
  for (const std::string& literal :
       std::vector<std::string>{"1e309", "-1E400", "1" + std::string(400, '0')}) {
    SCOPED_TRACE(literal);
    EXPECT_EQ(FailureNumber([&] { db->Execute("INSERT INTO t VALUES (1, " + literal + ")"); }),
              3349);
    // The same literal is refused without a target field too, so the overflow does not depend on
    // converting to the type of a column.
    EXPECT_EQ(FailureNumber([&] { Query(*db, "SELECT " + literal); }), 3349);
  }
  EXPECT_EQ(Query(*db, "SELECT COUNT(*) FROM t"), (Rows{{"0"}}));
  // 1.5e308 is still below the largest Double, about 1.8e308. 4.9e-324 rounds to the smallest
  // positive Double; twice that is about 9.9e-324, shown as 1e-323, which proves that it was not
  // flushed to 0.
  EXPECT_EQ(Query(*db, "SELECT 1e-400, 1.5e308, 4.9e-324 * 2"),
            (Rows{{"0", "1.5e+308", "1e-323"}}));
}

TEST(JetStatementsTest, UpdateConvertsAndFilters) {
  TempDir dir;
  const std::string path = dir / "u.mdb";
  MakeDatabase(path, {"CREATE TABLE t (a LONG, b TEXT(10), c CURRENCY)",
                      "INSERT INTO t VALUES (1, 'x', 1)", "INSERT INTO t VALUES (2, 'y', 2)"});
  auto db = jet::CreateEngine()->OpenDatabase(path, "");
  // Only the row with a = 2 changes: y becomes y!, and 2 * 3 is stored as the Currency 6.
  db->Execute("UPDATE t SET b = b & '!', c = c * 3 WHERE a = 2");
  EXPECT_EQ(Query(*db, "SELECT a, b, c FROM t ORDER BY a"),
            (Rows{{"1", "x", "1"}, {"2", "y!", "6"}}));
  // The text has 12 characters and b holds 10. It is refused rather than cut, and without a WHERE
  // it concerns both rows, so the query below checks that neither was changed.
  EXPECT_EQ(FailureNumber([&] { db->Execute("UPDATE t SET b = 'far too long'"); }), 3163);
  EXPECT_EQ(Query(*db, "SELECT b FROM t ORDER BY a"), (Rows{{"x"}, {"y!"}}));
}

}  // namespace
}  // namespace vesk::jet_test
