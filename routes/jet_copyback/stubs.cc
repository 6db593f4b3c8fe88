// Placeholder bodies until the Jet copy-back lands.
#include "platform/error.h"
#include "routes/jet_copyback/refill_events_database.h"
#include "routes/jet_copyback/refill_jet_table.h"

namespace vesk::routes {

// Throws before either database is touched, so the rows stay as they were.
void RefillJetTable(dao::Database&, dao::Database&, std::int16_t, const std::string&) {
  throw Error(errnum::kInvalidArgument, "The Jet copy-back is not built yet.");
}

// Fails before it asks the context for an engine or a path.
void RefillEventsDatabase(RunContext&) {
  throw Error(errnum::kInvalidArgument, "The events route is not built yet.");
}

}  // namespace vesk::routes
