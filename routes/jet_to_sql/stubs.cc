// Placeholder bodies until the Jet-to-SQL Server copy lands.
#include "platform/error.h"
#include "routes/jet_to_sql/copy_backup_table.h"
#include "routes/jet_to_sql/get_db_field_type.h"

namespace vesk::routes {

void CopyBackupTable(RunContext&, std::int16_t, dao::Database&, dao::Database&, ado::Connection&) {
  throw Error(errnum::kInvalidArgument, "The Jet backup route is not built yet.");
}

// A lookup that throws becomes 0, the value on which CopyRowsByTargetColumns pairs no source field
// with a column and so leaves that column unset.
std::int16_t GetDBFieldType(dao::Fields& dbfields, std::string field_name) {
  try {
    return dbfields.Item(field_name).Type();
  } catch (...) {
    return 0;
  }
}

}  // namespace vesk::routes
