#pragma once

// The rules of the Jet backup route: each backup table takes exactly one way, chosen by
// its name alone (case-sensitive, whole name; the one prefix test is "MSys").

#include <string>
#include <string_view>

namespace vesk::routes {

enum class TableWay { kLeftAlone, kSqlServerRefill, kJetCopyBack };
enum class RowCopyMode { kBySourceFields, kByTargetColumns };

struct TableRule {
  TableWay way = TableWay::kJetCopyBack;
  // For a SQL Server refill: what OpenRecordset opens on the backup (Jet SQL or the bare
  // table name), its options, and the row-copy mode.
  std::string source;
  int source_options = 0;
  RowCopyMode mode = RowCopyMode::kBySourceFields;
};

// Rows of "transaction_types" whose Tid occurs once. A Null Tid identifies nothing, so
// its rows are not copied; it is also kept out of the subquery, where a Null would make
// NOT IN unknown for every row and drop the whole table.
inline constexpr std::string_view kTransactionTypesQuery =
    "SELECT * FROM transaction_types WHERE Tid IS NOT NULL AND Tid NOT IN (SELECT Tid FROM "
    "transaction_types WHERE Tid IS NOT NULL GROUP BY Tid HAVING COUNT(*)>1 )";

// The first rule that matches `name`, tested from the top.
TableRule RuleForTable(std::string_view name);

}  // namespace vesk::routes
