#pragma once

#include "dataaccess/ado.h"

namespace vesk::routes {

// Refills every table that the live database shares with the side database Veskback
// from it, over their common columns.
void CopySideTables(ado::Connection& master, ado::Connection& data);

}  // namespace vesk::routes
