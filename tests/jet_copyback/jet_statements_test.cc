/*
 * Checks the SQL text built for copying rows between Jet databases, without opening one. JetName
 * decides whether a name needs brackets, and the delete and insert builders are expected to apply
 * the same rule to table and column names. The system table test at the end works on the name
 * alone.
 */
#include "routes/jet_copyback/jet_statements.h"

#include <gtest/gtest.h>

#include "platform/error.h"
#include "routes/jet_copyback/table_names.h"

namespace vesk::routes {
namespace {

TEST(JetNameTest, BracketsOnlyWhatJetSqlNeedsBracketed) {
  struct Case {
    const char* name;
    const char* expected;
  };
  // clang-format off
  const Case cases[] = {
      {"orders", "orders"},
      {"Order_Lines2", "Order_Lines2"},
      {"_x", "_x"},
      {"order details", "[order details]"},
      {"Order", "[Order]"},  // reserved words, whatever their case
      {"select", "[select]"},
      {"Date", "[Date]"},
      {"Yes", "[Yes]"},  // Jet's constants, as True and False
      {"no", "[no]"},
      {"2024", "[2024]"},  // a leading digit would read as a number
      {"a-b", "[a-b]"},
      {"Größe", "[Größe]"},
      {"it's", "[it's]"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(JetName(c.name), c.expected);
  }
}

TEST(JetNameTest, ACloseBracketCannotBeNamed) {
  // Inside brackets a "]" would end the name early, so such a name is refused and not quoted. The
  // delete builder must refuse it too.
  EXPECT_THROW(JetName("x] FROM y"), Error);
  EXPECT_THROW(BuildDeleteStatement("a]"), Error);
}

TEST(JetStatementsTest, PlainNamesGiveTheStatementsAsTheyStand) {
  EXPECT_EQ(BuildDeleteStatement("orders"), "DELETE * FROM orders");
  // The leading space and the commas without spaces are part of the expected text.
  EXPECT_EQ(BuildInsertInStatement("orders", "/data/Vesk.mdb", {"b", "c"}),
            " INSERT INTO orders IN '/data/Vesk.mdb' SELECT b,c FROM orders");
}

TEST(JetStatementsTest, QuotesInTheLivePathAreDoubled) {
  // An apostrophe would otherwise close the quoted path.
  EXPECT_EQ(BuildInsertInStatement("t", "/srv/O'Brien's data/Veskevents.mdb", {"a"}),
            " INSERT INTO t IN '/srv/O''Brien''s data/Veskevents.mdb' SELECT a FROM t");
}

TEST(JetStatementsTest, NamesThatNeedBracketsAreBracketedEverywhere) {
  EXPECT_EQ(BuildDeleteStatement("order details"), "DELETE * FROM [order details]");
  EXPECT_EQ(BuildInsertInStatement("Group", "/d/Vesk.mdb", {"unit price", "Value", "qty"}),
            " INSERT INTO [Group] IN '/d/Vesk.mdb' SELECT [unit price],[Value],qty FROM [Group]");
}

// The match is on the prefix and respects case, so MSys alone counts while msysNotes does not.
TEST(TableNamesTest, SystemTablesArePrefixedMSysInThatCase) {
  EXPECT_TRUE(IsSystemTableName("MSysObjects"));
  EXPECT_TRUE(IsSystemTableName("MSys"));
  EXPECT_FALSE(IsSystemTableName("msysNotes"));
  EXPECT_FALSE(IsSystemTableName("MSYSObjects"));
  EXPECT_FALSE(IsSystemTableName("MSy"));
  EXPECT_FALSE(IsSystemTableName(""));
}

}  // namespace
}  // namespace vesk::routes
