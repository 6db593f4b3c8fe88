#include "routes/jet_to_sql/copy_backup_table.h"

#include <memory>
#include <string>

#include "dataaccess/transaction_guard.h"
#include "routes/jet_copyback/refill_jet_table.h"
#include "routes/jet_to_sql/copy_rows.h"
#include "routes/jet_to_sql/table_rules.h"

namespace vesk::routes {

namespace {

// Empties the SQL Server table and adds the backup's rows to it. Only the four names of
// the rule table reach this text, so they go in bare.
long CopyIntoSqlServerTable(const std::string& name, const TableRule& rule, dao::Database& backup,
                            ado::Connection& connection, RunRecord& record) {
  connection.Execute("TRUNCATE TABLE " + name, ado::adCmdUnspecified);

  std::unique_ptr<ado::Recordset> target = connection.CreateRecordset();
  target->Open("SELECT * FROM " + name, ado::adOpenKeyset, ado::adLockPessimistic,
               ado::adCmdUnspecified);
  const long total = record.WantsProgress() ? backup.OpenRecordset(name)->RecordCount() : 0;
  std::unique_ptr<dao::Recordset> source = backup.OpenRecordset(rule.source, rule.source_options);

  const long rows = rule.mode == RowCopyMode::kBySourceFields
                        ? CopyRowsBySourceFields(*source, *target, &record, total)
                        : CopyRowsByTargetColumns(*source, *target, &record, total);

  source->Close();
  source.reset();
  target->Close();
  target.reset();
  return rows;
}

// The emptying and every added row are one transaction: a row that fails leaves the
// SQL Server table as it was before the route touched it.
long RefillSqlServerTable(const std::string& name, const TableRule& rule, dao::Database& backup,
                          ado::Connection& connection, RunRecord& record) {
  TransactionGuard transaction(connection);
  const long rows = CopyIntoSqlServerTable(name, rule, backup, connection, record);
  transaction.Commit();
  return rows;
}

}  // namespace

void CopyBackupTable(RunContext& ctx, std::int16_t index, dao::Database& backup,
                     dao::Database& live, ado::Connection& connection) {
  const std::string name = backup.TableDefs()[index].Name();
  const TableRule rule = RuleForTable(name);
  RunRecord& record = ctx.Record();
  switch (rule.way) {
    case TableWay::kLeftAlone:
      record.TableDone(name, way::kLeftAlone);
      return;
    case TableWay::kSqlServerRefill: {
      record.TableStarted(name);
      const long rows = RefillSqlServerTable(name, rule, backup, connection, record);
      record.TableDone(name, way::kRowCopy, rows);
      return;
    }
    case TableWay::kJetCopyBack:
      RefillJetTable(live, backup, index, ctx.DataFile("Vesk.mdb"), ctx.record);
      return;
  }
}

}  // namespace vesk::routes
