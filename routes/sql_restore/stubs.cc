// Placeholder bodies until the SQL Server backup route lands.
#include "platform/error.h"
#include "routes/sql_restore/copy_side_tables.h"
#include "routes/sql_restore/restore_sql_backup.h"

namespace vesk::routes {

bool RestoreSQLBackup(RunContext& ctx, std::string) {
  ctx.ShowFailure("The SQL Server backup route is not built yet.");
  return false;
}

void CopySideTables(ado::Connection&, ado::Connection&) {
  throw Error(errnum::kInvalidArgument, "The side-table copy is not built yet.");
}

}  // namespace vesk::routes
