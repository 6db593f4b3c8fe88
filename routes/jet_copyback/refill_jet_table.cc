#include "routes/jet_copyback/refill_jet_table.h"

#include <fmt/format.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include "dataaccess/transaction_guard.h"
#include "platform/error.h"
#include "routes/jet_copyback/jet_statements.h"
#include "routes/jet_copyback/table_match.h"

namespace vesk::routes {

namespace {

long RowCount(dao::Database& database, const std::string& table) {
  std::unique_ptr<dao::Recordset> rs =
      database.OpenRecordset("SELECT COUNT(*) AS n FROM " + JetName(table));
  const long rows = std::strtol(rs->Fields()[0].Value().ToDisplayText().c_str(), nullptr, 10);
  rs->Close();
  return rows;
}

}  // namespace

void RefillJetTable(dao::Database& live, dao::Database& backup, std::int16_t index,
                    const std::string& live_path, RunRecord* record) {
  // Without a record nobody hears the count, so none is taken.
  RunRecord none;
  const bool counted = record != nullptr;
  if (!counted) record = &none;
  dao::TableDef& backup_table = backup.TableDefs()[index];
  const std::string name = backup_table.Name();
  dao::TableDef* live_table = FindExactTable(live.TableDefs(), name);
  if (live_table == nullptr) {
    record->TableDone(name, way::kPassedOver);
    return;
  }
  record->TableStarted(name);

  const std::vector<std::string> fields =
      SharedFieldNames(backup_table.Fields(), live_table->Fields());
  // Checked before the delete: a table with nothing to copy keeps its rows.
  if (fields.empty()) {
    throw Error(errnum::kInvalidArgument,
                fmt::format("Invalid procedure call or argument: the backup table \"{}\" shares "
                            "no field name with the live table of that name, which was left as "
                            "it was.",
                            name));
  }
  const std::string delete_sql = BuildDeleteStatement(name);
  const std::string insert_sql = BuildInsertInStatement(name, live_path, fields);

  // The workspace transaction spans both open files, so the INSERT that runs in the
  // backup and writes into the live file is covered with the DELETE: a table whose
  // rows cannot all be copied keeps the rows it had. The count is taken before the commit:
  // it names the rows committed, and a count that fails leaves the table as it was. It is
  // taken in the backup, whose table the emptied live one now holds whole: the same number,
  // read where a plan, which copies nothing, reads it too.
  long rows = kNoRows;
  {
    TransactionGuard transaction(live);
    live.Execute(delete_sql);
    backup.Execute(insert_sql);
    if (counted) rows = RowCount(backup, name);
    transaction.Commit();
  }
  record->TableDone(name, way::kCopyBack, rows);
}

}  // namespace vesk::routes
