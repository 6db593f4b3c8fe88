#pragma once

// The side tables that the SQL Server backup route would refill, found without touching
// the instance: the staged backup is restored into a scratch instance in a temporary
// folder, and each of its tables is matched with the live database as the route matches
// it, with the columns the copy would take and the rows it would bring.

#include <string>

#include "routes/run_record.h"

namespace vesk::veskdb {

// Records each side table as the run would (its way and rows), with a note of the columns
// in common before each refilled one. `provider` opens the live instance's master, as the
// run's open sequence chose it. Throws vesk::Error with what the run would meet: a backup
// the server refuses, a table without a column in common.
void PlanSideTables(const std::string& backup_path, const std::string& provider,
                    routes::RunRecord& record);

}  // namespace vesk::veskdb
