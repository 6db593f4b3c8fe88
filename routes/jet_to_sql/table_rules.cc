/*
 * Turns a table name into the rule that CopyBackupTable switches on. Names listed in a fixed table
 * are looked up first; any other name is sorted by the system-table prefix into left alone or Jet
 * copy-back.
 */
#include "routes/jet_to_sql/table_rules.h"

#include "dataaccess/dao.h"
#include "routes/jet_copyback/table_names.h"

namespace vesk::routes {

namespace {

struct RuleRow {
  std::string_view name;
  TableWay way;
  std::string_view source;  // empty: "SELECT * FROM " + name
  int source_options;
  RowCopyMode mode;
};

constexpr RuleRow kNamedRules[] = {
    {"dexo_template", TableWay::kLeftAlone, {}, 0, RowCopyMode::kBySourceFields},
    {"version_control", TableWay::kLeftAlone, {}, 0, RowCopyMode::kBySourceFields},
    {"transaction_types", TableWay::kSqlServerRefill, kTransactionTypesQuery,
     dao::kDbOptionsDefault, RowCopyMode::kBySourceFields},
    {"display",
     TableWay::kSqlServerRefill,
     {},
     dao::kDbOptionsDefault,
     RowCopyMode::kBySourceFields},
    {"user_profile",
     TableWay::kSqlServerRefill,
     {},
     dao::kDbOptionsDefault,
     RowCopyMode::kBySourceFields},
    // The table itself, table-type, kept from other readers while it is copied.
    {"HR_info", TableWay::kSqlServerRefill, "HR_info", dao::dbDenyRead,
     RowCopyMode::kByTargetColumns},
};

}  // namespace

TableRule RuleForTable(std::string_view name) {
  for (const RuleRow& row : kNamedRules) {
    if (row.name != name) continue;
    TableRule rule;
    rule.way = row.way;
    // A left-alone row keeps the TableRule defaults, so the source, options and mode written in
    // its row are never read.
    if (rule.way == TableWay::kSqlServerRefill) {
      // "display" has no source and becomes "SELECT * FROM display", while "HR_info" keeps its
      // bare table name.
      rule.source =
          row.source.empty() ? "SELECT * FROM " + std::string(name) : std::string(row.source);
      rule.source_options = row.source_options;
      rule.mode = row.mode;
    }
    return rule;
  }
  // Reached only by unlisted names: "MSysObjects" is left alone, "msysobjects" goes to copy-back.
  TableRule rule;
  rule.way = IsSystemTableName(name) ? TableWay::kLeftAlone : TableWay::kJetCopyBack;
  return rule;
}

}  // namespace vesk::routes
