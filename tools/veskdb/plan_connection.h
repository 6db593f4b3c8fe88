#pragma once

// The SQL Server connections of a plan: the run's own (in-process or over ODBC), below
// decorators that record every statement instead of running it, and open every recordset
// read-only. Opens and reads are real, so a plan meets the provider, the instance, the
// login and the tables a run meets. The one write whose result the run reads back, the
// restore of the side database, is made for real, but into a scratch instance in a
// temporary folder; the reads of the side database go there.

#include <functional>
#include <memory>
#include <string>

#include "dataaccess/ado.h"
#include "tools/veskdb/plan_writes.h"

namespace vesk::veskdb {

class SideScratch;

// The scratch instance of one plan, made at the first restore and removed with it.
class PlanSideDatabase {
 public:
  PlanSideDatabase();
  ~PlanSideDatabase();
  PlanSideDatabase(const PlanSideDatabase&) = delete;
  PlanSideDatabase& operator=(const PlanSideDatabase&) = delete;

  // Runs a RESTORE whose files the run moves into `data_folder` (ending with '/') with
  // them moved into the scratch folder instead.
  void Restore(const std::string& statement, const std::string& data_folder);
  bool Restored() const { return scratch_ != nullptr; }
  // A new recordset on the scratch instance's master.
  std::unique_ptr<ado::Recordset> CreateRecordset();

 private:
  std::unique_ptr<SideScratch> scratch_;
};

// `new_connection` makes a new, closed connection of the run's kind: the one decorated, and
// those that ask the server what the run would change; `data_folder` gives the run's data
// folder at the moment of a restore.
std::unique_ptr<ado::Connection> CreatePlanConnection(
    std::function<std::unique_ptr<ado::Connection>()> new_connection, PlanSideDatabase& side,
    std::function<std::string()> data_folder, PlanWrites& writes);

}  // namespace vesk::veskdb
