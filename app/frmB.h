#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/first_write.h"
#include "app/keep_manifest.h"
#include "app/keep_previous.h"
#include "dataaccess/ado.h"
#include "dataaccess/dao.h"
#include "platform/platform.h"
#include "routes/run_context.h"

namespace vesk::app {

// The data folder when the argument text is empty.
inline constexpr const char* kDefaultDataPath = "/opt/HOLB/";

// The routes the run calls, by name. The real ones unless a test puts doubles in.
struct RouteCalls {
  std::function<void(routes::RunContext&, std::int16_t, dao::Database&, dao::Database&,
                     ado::Connection&)>
      CopyBackupTable;
  std::function<void(routes::RunContext&)> RefillEventsDatabase;
  std::function<bool(routes::RunContext&, std::string)> RestoreSQLBackup;

  static RouteCalls Real();
};

// What the run needs from outside.
struct Services {
  platform::Platform& platform;
  // Makes the Jet engine; called once, when a route first needs it.
  std::function<std::unique_ptr<dao::DBEngine>()> make_engine;
  // A new, closed SQL Server connection.
  std::function<std::unique_ptr<ado::Connection>()> make_connection;
  RouteCalls route_calls = RouteCalls::Real();
  // Where the run tells what it does (the run record); none when left unset.
  routes::RunRecord* record = nullptr;
  // Keeps the previous state before the routes and returns its manifest, which the run puts
  // in force at its first write and completes at its end; a plan rehearses the keep
  // instead and returns none.
  std::function<std::optional<Manifest>(routes::RunContext&, const KeepPlan&)> keep_previous =
      KeepPrevious;
  // Whether the connections go through ODBC, whose drivers stand for the providers: the
  // messages about a missing provider then name the ODBC settings.
  bool odbc = false;
};

// The program's only form, never shown: its load handler runs the whole job.
class frmB {
 public:
  explicit frmB(Services services);
  frmB(const frmB&) = delete;
  frmB& operator=(const frmB&) = delete;

  // The run: provider default, data folder from the argument text, stale log files,
  // staging check, then the Jet backup route, the events route, the workgroup file and
  // the SQL Server backup route, each when its staged file is there, in that order. A
  // failure is shown once and ends the run; the objects open at that moment are released.
  void Form_Load(const std::string& argument_text);

  // Whether a failure was shown during the run: the exit status follows it.
  bool Failed() const { return failed_; }

  const std::string& g_SQLDBProvider() const { return ctx_.g_SQLDBProvider; }
  const std::string& g_DataPath() const { return ctx_.g_DataPath; }

  // The Jet type code of the field, 0 when the lookup fails.
  std::int16_t GetDBFieldType(dao::Fields& dbfields, std::string field_name);

 private:
  void DeleteLogFiles();
  // Whether the staged file of `route` is there; the record hears why not.
  bool IsStaged(std::string_view route, const std::string& name);
  void CopyBackupDatabase();
  // Keeps what the staged files will change (VESK_KEEP_PREVIOUS); nothing when keeping is
  // off or nothing will change. Throws before anything live changed.
  std::optional<Manifest> KeepPreviousState(const std::string& staging_folder);
  // At the end of the run: the record of what the run left, when its keep is in force;
  // else the keep goes and the last kept state stays.
  void EndKeep(std::optional<Manifest> kept);
  // Opens the live or the staged data database with the DataPassword setting.
  std::unique_ptr<dao::Database> OpenDataDatabase(const std::string& path,
                                                  const std::string& connect);
  void ShowFailure(const std::string& text);

  Services services_;
  // The run's keep goes in force here, just before the run first writes.
  FirstWrite first_write_;
  bool keep_in_force_ = false;
  FirstWritePlatform platform_;
  std::unique_ptr<dao::DBEngine> engine_;
  routes::RunContext ctx_;
  bool failed_ = false;
  std::string shown_failure_;
};

}  // namespace vesk::app
