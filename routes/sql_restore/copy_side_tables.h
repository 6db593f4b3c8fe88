#pragma once

#include <string>

#include "dataaccess/ado.h"
#include "routes/run_record.h"

namespace vesk::routes {

// Refills every table that the live database shares with the side database Veskback
// from it, over their common columns. `record` hears the way of every side table.
void CopySideTables(ado::Connection& master, ado::Connection& data, RunRecord* record = nullptr);

}  // namespace vesk::routes
