// A prepared statement parsed once: each execute's values land where its parameters
// stand, and nothing of one execute's values is left for the next.

#include "tds/prepared_statement.h"

#include <gtest/gtest.h>

#include "platform/error.h"

namespace vesk::tds {
namespace {

using sqlserver::Literal;

Literal Integer(const std::string& digits) {
  Literal l;
  l.kind = Literal::Kind::kInteger;
  l.text = digits;
  return l;
}

Literal Text(const std::string& text) {
  Literal l;
  l.kind = Literal::Kind::kString;
  l.national = true;
  l.text = text;
  return l;
}

TEST(PreparedStatementTest, EachExecuteSeesItsOwnValues) {
  PreparedStatement p("INSERT INTO t (a, b) VALUES (@P1, @P2)", {"@P1", "@P2"});
  ASSERT_TRUE(p.Reuses());
  struct Case {
    std::vector<sqlserver::Parameter> values;
    std::string a, b;
  };
  const Case cases[] = {
      {{{"@P1", Integer("1")}, {"@P2", Text("one")}}, "1", "one"},
      {{{"@p2", Text("two")}, {"@p1", Integer("2")}}, "2", "two"},  // named, in any order
      {{{"@P1", Integer("3")}, {"@P2", Text("@P1")}}, "3", "@P1"},  // a value is never parsed
  };
  for (const Case& c : cases) {
    const auto& statements = p.Bind(c.values);
    ASSERT_EQ(statements.size(), 1u);
    const auto& insert = std::get<sqlserver::InsertStatement>(statements[0]);
    ASSERT_EQ(insert.rows.size(), 1u);
    EXPECT_EQ(insert.rows[0][0].text, c.a);
    EXPECT_EQ(insert.rows[0][1].text, c.b);
    p.Release();
    EXPECT_EQ(insert.rows[0][1].kind, Literal::Kind::kNull);
  }
}

TEST(PreparedStatementTest, FindsParametersInConditionsAndAssignments) {
  PreparedStatement p("UPDATE t SET b = @v WHERE a = @k OR (a > @k AND NOT b = N'@v')",
                      {"@k", "@v"});
  ASSERT_TRUE(p.Reuses());
  const auto& statements = p.Bind({{"@k", Integer("9")}, {"@v", Text("new")}});
  const auto& update = std::get<sqlserver::UpdateStatement>(statements[0]);
  EXPECT_EQ(update.assignments[0].second.text, "new");
  const sqlserver::Condition& where = *update.where;
  EXPECT_EQ(where.left->value.text, "9");
  EXPECT_EQ(where.right->left->value.text, "9");
  // The string that spells a parameter's name is text, not a parameter.
  EXPECT_EQ(where.right->right->left->value.text, "@v");
}

TEST(PreparedStatementTest, RefusesWhatTheServerRefuses) {
  // At prepare: a name the declaration lacks, and bad syntax.
  EXPECT_THROW(PreparedStatement("SELECT * FROM t WHERE a = @other", {"@P1"}), Error);
  EXPECT_THROW(PreparedStatement("SELEC * FROM t", {}), Error);
  // At execute: a declared parameter given no value.
  PreparedStatement p("SELECT * FROM t WHERE a = @P1", {"@P1"});
  EXPECT_THROW(p.Bind({}), Error);
}

}  // namespace
}  // namespace vesk::tds
