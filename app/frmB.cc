#include "app/frmB.h"

#include <exception>

#include "app/connection_strings.h"
#include "app/open_sequence.h"
#include "platform/error.h"
#include "routes/jet_copyback/refill_events_database.h"
#include "routes/jet_to_sql/copy_backup_table.h"
#include "routes/jet_to_sql/get_db_field_type.h"
#include "routes/sql_restore/restore_sql_backup.h"

namespace vesk::app {

namespace {

// The stale SQL Server log files, in the order they are deleted.
constexpr const char* kLogFiles[] = {"Vesk_log.ldf", "Vesklog_log.ldf", "Veskback_log.ldf"};

}  // namespace

RouteCalls RouteCalls::Real() {
  return RouteCalls{routes::CopyBackupTable, routes::RefillEventsDatabase,
                    routes::RestoreSQLBackup};
}

frmB::frmB(Services services)
    : services_(std::move(services)),
      ctx_{.platform = services_.platform,
           .g_DataPath = "",
           .g_SQLDBProvider = "",
           .data_password = "",
           .Engine = [this]() -> dao::DBEngine& {
             if (!engine_) engine_ = services_.make_engine();
             return *engine_;
           },
           .NewConnection = [this] { return services_.make_connection(); },
           .OpenSequence =
               [this](ado::Connection& connection, routes::SqlDatabase target) {
                 OpenSequence(connection, target, ctx_.g_SQLDBProvider, ctx_.g_DataPath);
               },
           .ShowFailure = [this](const std::string& text) { ShowFailure(text); }} {}

void frmB::Form_Load(const std::string& argument_text) {
  try {
    if (ctx_.g_SQLDBProvider.empty()) ctx_.g_SQLDBProvider = kPreferredProvider;
    ctx_.g_DataPath = argument_text.empty() ? kDefaultDataPath : argument_text;
    // File names are glued to the folder: without a separator they would land beside it.
    if (ctx_.g_DataPath.back() != '/') ctx_.g_DataPath += '/';
    ctx_.data_password = ctx_.platform.Setting("VESK_DATA_PASSWORD");

    ctx_.platform.ClearAbandonedTemporaries(ctx_.g_DataPath);
    DeleteLogFiles();

    // A plain file named tmpdb passes too; the file checks below then find nothing.
    if (!ctx_.platform.FileOrFolderExists(ctx_.StagingRoot() + "tmpdb")) return;
    if (ctx_.platform.PlainFileExists(ctx_.StagedFile("Vesk.mdb"))) CopyBackupDatabase();
    if (ctx_.platform.PlainFileExists(ctx_.StagedFile("Veskevents.mdb"))) {
      services_.route_calls.RefillEventsDatabase(ctx_);
    }
    if (ctx_.platform.PlainFileExists(ctx_.StagedFile("System.mdw"))) {
      ctx_.platform.CopyFile(ctx_.StagedFile("System.mdw"), ctx_.DataFile("System.mdw"));
    }
    if (ctx_.platform.PlainFileExists(ctx_.StagedFile("Vesk.bak"))) {
      services_.route_calls.RestoreSQLBackup(ctx_, ctx_.StagedFile("Vesk.bak"));
    }
  } catch (const Error& e) {
    // A provider missing at an open has been dealt with by the open sequence; whatever
    // arrives here, 3706 included, ends the run.
    ShowFailure(e.Description());
  } catch (const std::exception& e) {
    ShowFailure(e.what());
  }
}

void frmB::DeleteLogFiles() {
  try {
    for (const char* name : kLogFiles) {
      const std::string path = ctx_.DataFile(name);
      if (ctx_.platform.PlainFileExists(path)) ctx_.platform.DeleteFile(path);
    }
  } catch (const Error&) {
    // The first file that cannot go (in use, read-only) ends the attempt silently; the
    // run goes on without it.
  }
}

// The Jet backup route: the live and the staged data database and the connection to
// the SQL Server data database, around a walk over the backup's tables.
void frmB::CopyBackupDatabase() {
  const std::string connect = "uid=Admin;pwd=" + ctx_.data_password;
  std::unique_ptr<dao::Database> live =
      ctx_.Engine().OpenDatabase(ctx_.DataFile("Vesk.mdb"), connect);
  std::unique_ptr<dao::Database> backup =
      ctx_.Engine().OpenDatabase(ctx_.StagedFile("Vesk.mdb"), connect);
  std::unique_ptr<ado::Connection> connection = ctx_.NewConnection();
  ctx_.OpenSequence(*connection, routes::SqlDatabase::kData);

  // The count is read once; the walk does not follow later changes.
  const std::int16_t count = backup->TableDefs().Count();
  for (std::int16_t index = 0; index < count; ++index) {
    services_.route_calls.CopyBackupTable(ctx_, index, *backup, *live, *connection);
  }

  connection->Close();
  connection.reset();
  live->Close();
  backup->Close();
  live.reset();
  backup.reset();
}

void frmB::ShowFailure(const std::string& text) {
  failed_ = true;
  // No layer puts the data password into a text: it goes to the engine only, inside the
  // connect string, and no message quotes a connect string.
  services_.platform.MessageBox(text);
}

std::int16_t frmB::GetDBFieldType(dao::Fields& dbfields, std::string field_name) {
  return routes::GetDBFieldType(dbfields, std::move(field_name));
}

}  // namespace vesk::app
