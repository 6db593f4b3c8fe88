#pragma once

// The row copy of a SQL Server refill: the source is a Jet recordset on the backup,
// the target an open, empty keyset recordset on the SQL Server table of the same name.
// Each row is added with AddNew and saved with its own Update; a failing call throws.
// Both give the number of rows added and tell `progress` of each.

#include "dataaccess/ado.h"
#include "dataaccess/dao.h"
#include "routes/run_record.h"

namespace vesk::routes {

// Every source field goes, value unchanged, to the target column of the same name; a
// source field that the target lacks fails the copy.
long CopyRowsBySourceFields(dao::Recordset& source, ado::Recordset& target,
                            RunRecord* progress = nullptr, long total = 0);

// Every target column is filled from the source field of the same name when there is one;
// Date/Time values go as the date-only text "YYYY-MM-DD", and a Null or invalid date
// leaves the column to its default.
long CopyRowsByTargetColumns(dao::Recordset& source, ado::Recordset& target,
                             RunRecord* progress = nullptr, long total = 0);

}  // namespace vesk::routes
