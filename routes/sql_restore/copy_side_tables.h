#pragma once

#include <functional>
#include <string>
#include <vector>

#include "dataaccess/ado.h"
#include "routes/run_record.h"

namespace vesk::routes {

// Refills every table that the live database shares with the side database Veskback
// from it, over their common columns. `record` hears the way of every side table.
void CopySideTables(ado::Connection& master, ado::Connection& data, RunRecord* record = nullptr);

// What CopySideTables decides for each side table, without copying: `side_master` lists
// the side database Veskback and its columns, `live_master` the live database Vesk (the
// run has both on one connection; a plan reads the side database elsewhere). `copy`
// hears each table that would be refilled with the columns it would copy; the others go
// to `record` as the run records them. A table without a column in common fails as the
// run fails.
void WalkSideTables(
    ado::Connection& side_master, ado::Connection& live_master, RunRecord& record,
    const std::function<void(const std::string& table, const std::string& column_text)>& copy);

}  // namespace vesk::routes
