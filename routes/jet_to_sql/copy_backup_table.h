#pragma once

#include <cstdint>

#include "dataaccess/ado.h"
#include "dataaccess/dao.h"
#include "routes/run_context.h"

namespace vesk::routes {

// The table step of the Jet backup route: sends the backup table at `index` down exactly
// one way by its name (left alone, refilled in SQL Server, or refilled in the live Jet
// database).
void CopyBackupTable(RunContext& ctx, std::int16_t index, dao::Database& backup,
                     dao::Database& live, ado::Connection& connection);

}  // namespace vesk::routes
