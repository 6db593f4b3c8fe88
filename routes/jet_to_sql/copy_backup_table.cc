#include "routes/jet_to_sql/copy_backup_table.h"

#include <memory>
#include <string>

#include "routes/jet_copyback/refill_jet_table.h"
#include "routes/jet_to_sql/copy_rows.h"
#include "routes/jet_to_sql/table_rules.h"

namespace vesk::routes {

namespace {

// Empties the SQL Server table and adds the backup's rows to it. Only the four names of
// the rule table reach this text, so they go in bare.
void CopyIntoSqlServerTable(const std::string& name, const TableRule& rule, dao::Database& backup,
                            ado::Connection& connection) {
  connection.Execute("TRUNCATE TABLE " + name, ado::adCmdUnspecified);

  std::unique_ptr<ado::Recordset> target = connection.CreateRecordset();
  target->Open("SELECT * FROM " + name, ado::adOpenKeyset, ado::adLockPessimistic,
               ado::adCmdUnspecified);
  std::unique_ptr<dao::Recordset> source = backup.OpenRecordset(rule.source, rule.source_options);

  if (rule.mode == RowCopyMode::kBySourceFields) {
    CopyRowsBySourceFields(*source, *target);
  } else {
    CopyRowsByTargetColumns(*source, *target);
  }

  source->Close();
  source.reset();
  target->Close();
  target.reset();
}

// The emptying and every added row are one transaction: a row that fails leaves the
// SQL Server table as it was before the route touched it.
void RefillSqlServerTable(const std::string& name, const TableRule& rule, dao::Database& backup,
                          ado::Connection& connection) {
  connection.BeginTrans();
  try {
    CopyIntoSqlServerTable(name, rule, backup, connection);
    connection.CommitTrans();
  } catch (...) {
    try {
      connection.RollbackTrans();
    } catch (...) {
      // The first failure is the one worth showing.
    }
    throw;
  }
}

}  // namespace

void CopyBackupTable(RunContext& ctx, std::int16_t index, dao::Database& backup,
                     dao::Database& live, ado::Connection& connection) {
  const std::string name = backup.TableDefs()[index].Name();
  const TableRule rule = RuleForTable(name);
  switch (rule.way) {
    case TableWay::kLeftAlone:
      return;
    case TableWay::kSqlServerRefill:
      RefillSqlServerTable(name, rule, backup, connection);
      return;
    case TableWay::kJetCopyBack:
      RefillJetTable(live, backup, index, ctx.DataFile("Vesk.mdb"));
      return;
  }
}

}  // namespace vesk::routes
