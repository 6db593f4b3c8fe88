#include "app/frmB.h"

#include <fmt/format.h>

#include <exception>
#include <optional>

#include "app/connection_strings.h"
#include "app/keep_previous.h"
#include "app/open_sequence.h"
#include "dataaccess/ado_errors.h"
#include "platform/error.h"
#include "routes/jet_copyback/refill_events_database.h"
#include "routes/jet_to_sql/copy_backup_table.h"
#include "routes/jet_to_sql/get_db_field_type.h"
#include "routes/sql_restore/restore_sql_backup.h"
#include "routes/staged_files.h"

namespace vesk::app {

namespace {

// The stale SQL Server log files, in the order they are deleted.
constexpr const char* kLogFiles[] = {"Vesk_log.ldf", "Vesklog_log.ldf", "Veskback_log.ldf"};

// Jet's number for a refused database password.
constexpr long kNotValidPassword = 3031;

// What a user can do about a provider missing after the fallback, or a refused password.
constexpr const char* kProviderAdvice =
    " Neither MSOLEDBSQL nor sqloledb is installed: VESK_OLEDB_PROVIDERS lists the installed "
    "providers.";
// Over ODBC a provider is installed when unixODBC can load the driver that stands for it.
constexpr const char* kOdbcDriverAdvice =
    " Neither MSOLEDBSQL nor sqloledb is installed: unixODBC can load no driver named by "
    "VESK_ODBC_DRIVER_MSOLEDBSQL or VESK_ODBC_DRIVER_SQLOLEDB (odbcinst -q -d lists the "
    "drivers it knows).";
constexpr const char* kPasswordAdvice =
    " VESK_DATA_PASSWORD must hold the password of the data database Vesk.mdb.";

// Nothing live has changed yet; the user learns which step refused and how to go on.
Error KeepFailure(const Error& e) {
  return Error(e.Number(), fmt::format("{} (while keeping the previous state; {}=0 runs "
                                       "without keeping it)",
                                       e.Description(), kKeepSetting));
}

void NoteFallback(routes::RunContext& ctx, const std::string& before, bool odbc) {
  if (ctx.g_SQLDBProvider == before) return;
  ctx.Record().Note(
      fmt::format("provider {} is not installed ({}); using {}", before,
                  odbc ? "no ODBC driver for it: VESK_ODBC_DRIVER_" + before + ", odbcinst -q -d"
                       : std::string("VESK_OLEDB_PROVIDERS"),
                  ctx.g_SQLDBProvider));
}

}  // namespace

RouteCalls RouteCalls::Real() {
  return RouteCalls{routes::CopyBackupTable, routes::RefillEventsDatabase,
                    routes::RestoreSQLBackup};
}

frmB::frmB(Services services)
    : services_(std::move(services)),
      platform_(services_.platform, first_write_),
      ctx_{.platform = platform_,
           .g_DataPath = "",
           .g_SQLDBProvider = "",
           .data_password = "",
           .Engine = [this]() -> dao::DBEngine& {
             if (!engine_) engine_ = WatchWrites(services_.make_engine(), first_write_);
             return *engine_;
           },
           .NewConnection =
               [this] { return WatchWrites(services_.make_connection(), first_write_); },
           .OpenSequence =
               [this](ado::Connection& connection, routes::SqlDatabase target) {
                 const std::string before = ctx_.g_SQLDBProvider;
                 try {
                   OpenSequence(connection, target, ctx_.g_SQLDBProvider, ctx_.g_DataPath);
                 } catch (const Error& e) {
                   NoteFallback(ctx_, before, services_.odbc);
                   if (e.Number() != ado::adoerr::kProviderNotFound) throw;
                   throw Error(e.Number(), e.Description() + (services_.odbc ? kOdbcDriverAdvice
                                                                             : kProviderAdvice));
                 }
                 NoteFallback(ctx_, before, services_.odbc);
               },
           .ShowFailure = [this](const std::string& text) { ShowFailure(text); },
           .record = services_.record} {}

void frmB::Form_Load(const std::string& argument_text) {
  routes::RunRecord& record = ctx_.Record();
  std::optional<Manifest> kept;
  try {
    if (ctx_.g_SQLDBProvider.empty()) ctx_.g_SQLDBProvider = kPreferredProvider;
    ctx_.g_DataPath = argument_text.empty() ? kDefaultDataPath : argument_text;
    // File names are glued to the folder: without a separator they would land beside it.
    if (ctx_.g_DataPath.back() != '/') ctx_.g_DataPath += '/';
    ctx_.data_password = ctx_.platform.Setting("VESK_DATA_PASSWORD");
    // The stale log files go on every run, first: a staging root that cannot be worked out
    // ends the run only after them.
    std::string staging_folder;
    std::optional<Error> no_staging_root;
    try {
      staging_folder = ctx_.StagingRoot() + "tmpdb";
    } catch (const Error& e) {
      no_staging_root = e;
    }
    record.RunStarted(ctx_.g_DataPath, no_staging_root ? "(none)" : staging_folder,
                      ctx_.g_SQLDBProvider);
    DeleteLogFiles();
    if (no_staging_root) throw *no_staging_root;
    ctx_.platform.ClearAbandonedTemporaries(ctx_.g_DataPath);

    // A plain file named tmpdb passes too; the file checks below then find nothing.
    if (!ctx_.platform.FileOrFolderExists(staging_folder)) {
      record.Note("no staging folder " + staging_folder + ": no route runs");
    } else {
      const auto refuse_aliases = [&](std::string_view staged) {
        routes::RefuseStagedFilesThatAreLive(ctx_.platform, staging_folder + "/", ctx_.g_DataPath,
                                             staged);
      };
      kept = KeepPreviousState(staging_folder + "/");
      if (kept) {
        first_write_.Arm([this, &kept] {
          try {
            PutKeepInForce(ctx_, *kept);
          } catch (const Error& e) {
            throw KeepFailure(e);
          }
          keep_in_force_ = true;
        });
      }
      if (IsStaged(routes::route::kJetBackup, "Vesk.mdb")) {
        record.RouteStarted(routes::route::kJetBackup);
        refuse_aliases("Vesk.mdb");
        CopyBackupDatabase();
        record.RouteDone();
      }
      if (IsStaged(routes::route::kEvents, "Veskevents.mdb")) {
        record.RouteStarted(routes::route::kEvents);
        refuse_aliases("Veskevents.mdb");
        services_.route_calls.RefillEventsDatabase(ctx_);
        record.RouteDone();
      }
      if (IsStaged(routes::route::kWorkgroup, "System.mdw")) {
        record.RouteStarted(routes::route::kWorkgroup);
        refuse_aliases("System.mdw");
        ctx_.platform.CopyFile(ctx_.StagedFile("System.mdw"), ctx_.DataFile("System.mdw"));
        record.RouteDone();
      }
      if (IsStaged(routes::route::kSqlBackup, "Vesk.bak")) {
        refuse_aliases("Vesk.bak");
        services_.route_calls.RestoreSQLBackup(ctx_, ctx_.StagedFile("Vesk.bak"));
      }
    }
  } catch (const Error& e) {
    // A provider missing at an open has been dealt with by the open sequence; whatever
    // arrives here, 3706 included, ends the run.
    ShowFailure(e.Description());
  } catch (const std::exception& e) {
    ShowFailure(e.what());
  }
  EndKeep(std::move(kept));
  record.RunEnded(shown_failure_);
}

std::optional<Manifest> frmB::KeepPreviousState(const std::string& staging_folder) {
  if (!KeepingOn(ctx_.platform)) {
    ctx_.Record().Note(fmt::format("previous state not kept ({}=0)", kKeepSetting));
    return std::nullopt;
  }
  const KeepPlan plan = PlanKeep(ctx_.platform, staging_folder, ctx_.g_DataPath);
  if (plan.Empty()) return std::nullopt;
  CheckKeepRoom(ctx_.g_DataPath, plan);
  try {
    return services_.keep_previous(ctx_, plan);
  } catch (const Error& e) {
    // Another run or undo at work on the folder: running without the keep would only let
    // the two runs write the live files at once, so that is no way to go on.
    if (e.Number() == errnum::kFileAlreadyOpen) throw;
    throw KeepFailure(e);
  }
}

void frmB::EndKeep(std::optional<Manifest> kept) {
  first_write_.Disarm();
  if (!kept) return;
  if (keep_in_force_) {
    RecordAfterRun(ctx_, std::move(*kept));
  } else {
    DropKeep(ctx_, std::move(*kept));
  }
}

bool frmB::IsStaged(std::string_view route, const std::string& name) {
  const std::string path = ctx_.StagedFile(name);
  if (ctx_.platform.PlainFileExists(path)) return true;
  ctx_.Record().RouteSkipped(
      route, fmt::format("tmpdb/{}: {}", name, ctx_.platform.WhyNotPlainFile(path)));
  return false;
}

void frmB::DeleteLogFiles() {
  try {
    for (const char* name : kLogFiles) {
      const std::string path = ctx_.DataFile(name);
      if (ctx_.platform.PlainFileExists(path)) {
        ctx_.platform.DeleteFile(path);
        ctx_.Record().Note(fmt::format("log file {} deleted", name));
      }
    }
  } catch (const Error& e) {
    // The first file that cannot go (in use, read-only) ends the attempt silently; the
    // run goes on without it. Only the record says so.
    ctx_.Record().Note("stale log files kept: " + e.Description());
  }
}

std::unique_ptr<dao::Database> frmB::OpenDataDatabase(const std::string& path,
                                                      const std::string& connect) {
  try {
    return ctx_.Engine().OpenDatabase(path, connect);
  } catch (const Error& e) {
    if (e.Number() != kNotValidPassword) throw;
    throw Error(e.Number(), e.Description() + kPasswordAdvice);
  }
}

// The Jet backup route: the live and the staged data database and the connection to
// the SQL Server data database, around a walk over the backup's tables.
void frmB::CopyBackupDatabase() {
  const std::string connect = "uid=Admin;pwd=" + ctx_.data_password;
  std::unique_ptr<dao::Database> live = OpenDataDatabase(ctx_.DataFile("Vesk.mdb"), connect);
  std::unique_ptr<dao::Database> backup = OpenDataDatabase(ctx_.StagedFile("Vesk.mdb"), connect);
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
  // Said after the engine's own text, which users and scripts may look for at the start.
  // No layer puts the data password into a text: it goes to the engine only, inside the
  // connect string, and no message quotes a connect string.
  const std::string where = ctx_.Record().Where();
  shown_failure_ = where.empty() ? text : fmt::format("{} (in the {})", text, where);
  services_.platform.MessageBox(shown_failure_);
}

std::int16_t frmB::GetDBFieldType(dao::Fields& dbfields, std::string field_name) {
  return routes::GetDBFieldType(dbfields, std::move(field_name));
}

}  // namespace vesk::app
