/*
 * Checks how RuleForTable sorts tables by name: first which of the three ways each name takes,
 * then, for the tables refilled on SQL Server, what their rows are read from, with which options,
 * and how columns are matched. Both tests walk a table of cases and trace the name, so a failure
 * shows which one broke.
 */
#include "routes/jet_to_sql/table_rules.h"

#include <gtest/gtest.h>

#include "dataaccess/dao.h"

namespace vesk::routes {
namespace {

TEST(TableRulesTest, EachNameTakesExactlyOneWay) {
  struct Case {
    const char* name;
    TableWay way;
  };
  // MSys counts as a prefix that needs nothing after it, while MSy is too short and msysNotes
  // differs in case. A name that no rule knows, such as orders, falls to kJetCopyBack.
  const Case cases[] = {
      {"dexo_template", TableWay::kLeftAlone},
      {"version_control", TableWay::kLeftAlone},
      {"MSysObjects", TableWay::kLeftAlone},
      {"MSys", TableWay::kLeftAlone},
      {"transaction_types", TableWay::kSqlServerRefill},
      {"display", TableWay::kSqlServerRefill},
      {"user_profile", TableWay::kSqlServerRefill},
      {"HR_info", TableWay::kSqlServerRefill},
      // Names are compared whole and with their letter case.
      {"Display", TableWay::kJetCopyBack},
      {"HR_Info", TableWay::kJetCopyBack},
      {"Version_control", TableWay::kJetCopyBack},
      {"display2", TableWay::kJetCopyBack},
      {"msysNotes", TableWay::kJetCopyBack},
      {"MSy", TableWay::kJetCopyBack},
      {"orders", TableWay::kJetCopyBack},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RuleForTable(c.name).way, c.way);
  }
}

TEST(TableRulesTest, SqlServerRefillsReadTheirRowsByTheirRule) {
  struct Case {
    const char* name;
    std::string_view source;
    int options;
    RowCopyMode mode;
  };
  // HR_info is the exception: it is opened by its bare name with dbDenyRead and copied by the
  // target's columns, where the others run a query and copy by the source's fields.
  const Case cases[] = {
      {"transaction_types", kTransactionTypesQuery, dao::kDbOptionsDefault,
       RowCopyMode::kBySourceFields},
      {"display", "SELECT * FROM display", dao::kDbOptionsDefault, RowCopyMode::kBySourceFields},
      {"user_profile", "SELECT * FROM user_profile", dao::kDbOptionsDefault,
       RowCopyMode::kBySourceFields},
      {"HR_info", "HR_info", dao::dbDenyRead, RowCopyMode::kByTargetColumns},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TableRule rule = RuleForTable(c.name);
    EXPECT_EQ(rule.source, c.source);
    EXPECT_EQ(rule.source_options, c.options);
    EXPECT_EQ(rule.mode, c.mode);
  }
}

}  // namespace
}  // namespace vesk::routes
