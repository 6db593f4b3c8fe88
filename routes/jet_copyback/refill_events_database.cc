/*
 * Opens the live and the staged events database side by side and walks the backup's table list,
 * handing each table that is not a system table to RefillJetTable by its index.
 */
#include "routes/jet_copyback/refill_events_database.h"

#include <memory>

#include "routes/jet_copyback/refill_jet_table.h"
#include "routes/jet_copyback/table_names.h"

namespace vesk::routes {

namespace {
constexpr const char* kEventsFile = "Veskevents.mdb";
// The events database has no password.
constexpr const char* kEventsConnect = "uid=Admin;pwd=";
}  // namespace

void RefillEventsDatabase(RunContext& ctx) {
  dao::DBEngine& engine = ctx.Engine();
  const std::string live_path = ctx.DataFile(kEventsFile);
  std::unique_ptr<dao::Database> live = engine.OpenDatabase(live_path, kEventsConnect);
  std::unique_ptr<dao::Database> backup =
      engine.OpenDatabase(ctx.StagedFile(kEventsFile), kEventsConnect);

  const std::int16_t count = backup->TableDefs().Count();
  for (std::int16_t i = 0; i < count; ++i) {
    const std::string name = backup->TableDefs()[i].Name();
    if (IsSystemTableName(name)) {
      ctx.Record().TableDone(name, way::kLeftAlone);
      continue;
    }
    // Each table commits in a transaction of its own, so an error here ends the loop with the
    // earlier tables already refilled.
    RefillJetTable(*live, *backup, i, live_path, ctx.record);
  }

  live->Close();
  backup->Close();
  live.reset();
  backup.reset();
}

}  // namespace vesk::routes
