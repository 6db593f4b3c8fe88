#pragma once

#include <string>

#include "routes/run_context.h"

namespace vesk::routes {

// The SQL Server backup route, with its own failure handler: true when it ran to its
// end, false when a precondition file is missing or a failure was shown.
bool RestoreSQLBackup(RunContext& ctx, std::string backup_path);

}  // namespace vesk::routes
