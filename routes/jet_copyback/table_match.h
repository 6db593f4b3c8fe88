#pragma once

// How a backup table meets the live table of its name: the copy-back and veskdb plan
// decide by the same two questions.

#include <string>
#include <vector>

#include "dataaccess/dao.h"

namespace vesk::routes {

// The live table whose name equals `name` exactly; DAO's own lookup by name ignores
// letter case, so the walk is by position. Null when there is none.
dao::TableDef* FindExactTable(dao::TableDefs& tables, const std::string& name);

// The backup's field names that the live table has too, exactly, in the backup's order.
std::vector<std::string> SharedFieldNames(dao::Fields& backup_fields, dao::Fields& live_fields);

}  // namespace vesk::routes
