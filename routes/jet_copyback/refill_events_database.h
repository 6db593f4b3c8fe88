#pragma once

#include "routes/run_context.h"

namespace vesk::routes {

// The events route: refills every non-system table of the live events database from
// the staged events backup.
void RefillEventsDatabase(RunContext& ctx);

}  // namespace vesk::routes
