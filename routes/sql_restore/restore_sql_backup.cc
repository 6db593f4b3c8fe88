#include "routes/sql_restore/restore_sql_backup.h"

#include <fmt/format.h>

#include <exception>
#include <memory>

#include "platform/error.h"
#include "routes/sql_restore/copy_side_tables.h"
#include "routes/sql_restore/sql_text.h"

namespace vesk::routes {
namespace {

void CloseIfOpen(ado::Connection* connection) {
  if (connection == nullptr) return;
  // The failure being reported matters more than one met while tidying up after it.
  try {
    if (connection->State() == ado::adStateOpen) connection->Close();
  } catch (...) {
  }
}

}  // namespace

bool RestoreSQLBackup(RunContext& ctx, std::string backup_path) {
  std::unique_ptr<ado::Connection> master;
  std::unique_ptr<ado::Connection> data;
  std::string failure;
  try {
    // The restore runs only where the side database's data file is already in place.
    for (const char* name : {"Vesk.mdf", "Veskback.mdf"}) {
      if (!ctx.platform.PlainFileExists(ctx.DataFile(name))) {
        ctx.Record().RouteSkipped(route::kSqlBackup,
                                  fmt::format("the data folder has no {} ({})", name,
                                              ctx.platform.WhyNotPlainFile(ctx.DataFile(name))));
        return false;
      }
    }
    ctx.Record().RouteStarted(route::kSqlBackup);

    // A missing provider is dealt with inside the open sequence (once per run); a 3706
    // that still comes out of it is reported like any other failure.
    master = ctx.NewConnection();
    ctx.OpenSequence(*master, SqlDatabase::kMaster);

    if (ctx.platform.PlainFileExists(ctx.StagedFile("Vesk.bak"))) {
      master->Execute(sql_text::RestoreStatement(backup_path, ctx.g_DataPath),
                      ado::adCmdUnspecified);

      data = ctx.NewConnection();
      ctx.OpenSequence(*data, SqlDatabase::kData);
      CopySideTables(*master, *data, ctx.record);
      data->Close();
      data.reset();
    }

    master->Close();
    ctx.Record().RouteDone();
    return true;
  } catch (const Error& e) {
    failure = e.Description();
  } catch (const std::exception& e) {
    failure = e.what();
  }

  ctx.ShowFailure(failure);
  CloseIfOpen(master.get());
  CloseIfOpen(data.get());
  return false;
}

}  // namespace vesk::routes
