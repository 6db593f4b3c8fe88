#include "routes/jet_copyback/refill_jet_table.h"

#include <fmt/format.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include "platform/error.h"
#include "routes/jet_copyback/jet_statements.h"

namespace vesk::routes {

namespace {

// The live table whose name equals `name` exactly; DAO's own lookup by name ignores
// letter case, so the walk is by position.
dao::TableDef* FindExactTable(dao::TableDefs& tables, const std::string& name) {
  const std::int16_t count = tables.Count();
  for (std::int16_t i = 0; i < count; ++i) {
    dao::TableDef& table = tables[i];
    if (table.Name() == name) return &table;
  }
  return nullptr;
}

// The backup's field names that the live table has too, exactly, in the backup's order.
std::vector<std::string> SharedFieldNames(dao::Fields& backup_fields, dao::Fields& live_fields) {
  std::vector<std::string> live_names;
  const std::int16_t live_count = live_fields.Count();
  live_names.reserve(static_cast<std::size_t>(live_count));
  for (std::int16_t i = 0; i < live_count; ++i) live_names.push_back(live_fields[i].Name());

  std::vector<std::string> shared;
  const std::int16_t backup_count = backup_fields.Count();
  for (std::int16_t i = 0; i < backup_count; ++i) {
    std::string name = backup_fields[i].Name();
    for (const std::string& live_name : live_names) {
      if (live_name == name) {
        shared.push_back(std::move(name));
        break;
      }
    }
  }
  return shared;
}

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
  // rows cannot all be copied keeps the rows it had.
  live.BeginTrans();
  try {
    live.Execute(delete_sql);
    backup.Execute(insert_sql);
    live.CommitTrans();
  } catch (...) {
    try {
      live.Rollback();
    } catch (...) {
      // The first failure is the one worth showing.
    }
    throw;
  }
  record->TableDone(name, way::kCopyBack, counted ? RowCount(live, name) : kNoRows);
}

}  // namespace vesk::routes
