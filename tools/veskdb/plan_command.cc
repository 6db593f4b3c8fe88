// veskdb plan: what a run of vesk-restore on a data folder would do, with the same
// settings, changing nothing. It takes the run's decisions with the run's own rules
// (staged files, table ways, shared fields) and prints them as the run record's lines;
// the first check that fails ends the plan as the failure would end the run.

#include <fmt/format.h>

#include <algorithm>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/connection_strings.h"
#include "app/keep_previous.h"
#include "dataaccess/ascii_text.h"
#include "dataaccess/jet/engine.h"
#include "dataaccess/jet/errors.h"
#include "dataaccess/jet/genuine_open.h"
#include "dataaccess/sqlserver/catalog.h"
#include "dataaccess/sqlserver/server.h"
#include "env/env.h"
#include "env/file_rules.h"
#include "platform/error.h"
#include "platform/file_error.h"
#include "platform/posix_platform.h"
#include "platform/printable.h"
#include "routes/jet_copyback/jet_statements.h"
#include "routes/jet_copyback/table_match.h"
#include "routes/jet_copyback/table_names.h"
#include "routes/jet_to_sql/table_rules.h"
#include "routes/run_record.h"
#include "routes/staged_files.h"
#include "tools/veskdb/commands.h"
#include "tools/veskdb/plan_side_tables.h"

namespace vesk::veskdb {

namespace {

// The run record's lines on standard output, in the conditional: a plan starts nothing.
class PlanRecord : public routes::RunRecord {
 protected:
  void Write(const std::string& line) override {
    if (line.starts_with("route ") && line.ends_with(": done")) return;
    if (line.starts_with("route ") && line.ends_with(": started")) {
      ++routes_run_;
      std::cout << line.substr(0, line.size() - 7) << "would run\n";
    } else if (line == "end: done") {
      std::cout << "end: the run would complete\n";
    } else if (line.starts_with("end: failed: ")) {
      std::cout << "end: the run would fail: " << line.substr(13) << '\n';
    } else {
      std::cout << line << '\n';
    }
  }

 public:
  int RoutesRun() const { return routes_run_; }

 private:
  int routes_run_ = 0;
};

// A failure the run would meet: its text, as the run would show it.
struct WouldFail {
  std::string text;
};

long RowsOf(dao::Database& db, const std::string& source, int options) {
  std::unique_ptr<dao::Recordset> rs = db.OpenRecordset(source, options);
  long rows = 0;
  for (; !rs->Eof(); rs->MoveNext()) ++rows;
  rs->Close();
  return rows;
}

class Plan {
 public:
  explicit Plan(std::string data_folder) : data_(std::move(data_folder)) {
    if (data_.empty()) data_ = "/opt/HOLB/";
    if (data_.back() != '/') data_ += '/';
    staging_ = platform_.StagingRoot() + "tmpdb";
    password_ = platform_.Setting("VESK_DATA_PASSWORD");
  }

  // Prints the plan; true when the run would complete.
  bool Run() {
    record_.RunStarted(data_, staging_, app::kPreferredProvider);
    for (const char* name : {"Vesk_log.ldf", "Vesklog_log.ldf", "Veskback_log.ldf"}) {
      if (platform_.PlainFileExists(data_ + name)) {
        record_.Note(fmt::format("log file {} would be deleted", name));
      }
    }
    try {
      if (!platform_.FileOrFolderExists(staging_)) {
        record_.Note("no staging folder " + staging_ + ": no route runs");
      } else {
        Keep();
        Routes();
      }
    } catch (const WouldFail& failure) {
      record_.RunEnded(failure.text);
      return false;
    } catch (const Error& e) {
      const std::string where = record_.Where();
      record_.RunEnded(where.empty() ? e.Description()
                                     : fmt::format("{} (in the {})", e.Description(), where));
      return false;
    }
    record_.RunEnded("");
    Summary();
    return true;
  }

 private:
  // A run that completes and restores nothing exits 0 as one that restores everything;
  // the plan's last line tells them apart.
  void Summary() {
    if (!platform_.FileOrFolderExists(data_)) {
      std::cout << "summary: the data folder " << platform::Printable(data_)
                << " does not exist: the run would restore nothing\n";
    } else if (record_.RoutesRun() == 0) {
      std::cout << "summary: no route would run: the run would restore nothing\n";
    } else {
      const int routes = record_.RoutesRun();
      std::cout << "summary: " << routes << (routes == 1 ? " route" : " routes") << " would run\n";
    }
  }

  bool IsStaged(std::string_view route, const std::string& name) {
    const std::string path = staging_ + "/" + name;
    if (platform_.PlainFileExists(path)) return true;
    record_.RouteSkipped(route, fmt::format("tmpdb/{}: {}", name, platform_.WhyNotPlainFile(path)));
    return false;
  }

  static std::string KeepFailureNote() {
    return fmt::format("(while keeping the previous state; {}=0 runs without keeping it)",
                       app::kKeepSetting);
  }

  // What the run would keep before its first write, and whether there is room for it.
  void Keep() {
    if (!app::KeepingOn(platform_)) {
      record_.Note(fmt::format("previous state not kept ({}=0)", app::kKeepSetting));
      return;
    }
    const app::KeepPlan keep = app::PlanKeep(platform_, staging_ + "/", data_);
    if (keep.Empty()) return;
    // The keep backs the database up through the routes' connection, which meets the
    // provider and the instance first.
    if (keep.server) {
      try {
        CheckServer();
      } catch (const Error& e) {
        throw WouldFail{fmt::format("{} {}", e.Description(), KeepFailureNote())};
      }
    }
    record_.Note(fmt::format("previous state would be kept: {}, in {}", keep.Describe(),
                             app::KeepFolderOf(data_)));
    app::CheckKeepRoom(data_, keep);
  }

  void RefuseAliases(std::string_view staged) {
    routes::RefuseStagedFilesThatAreLive(platform_, staging_ + "/", data_, staged);
  }

  void Routes() {
    if (IsStaged(routes::route::kJetBackup, "Vesk.mdb")) JetBackupRoute();
    if (IsStaged(routes::route::kEvents, "Veskevents.mdb")) EventsRoute();
    if (IsStaged(routes::route::kWorkgroup, "System.mdw")) {
      record_.RouteStarted(routes::route::kWorkgroup);
      RefuseAliases("System.mdw");
      // The copy replaces the workgroup file, which it may not when nobody may write it or
      // another process holds it, nor when it is no file (a folder, a pipe, a device).
      const std::string target = data_ + "System.mdw";
      const std::optional<env::FileInfo> info = env::CurrentEnv().Stat(target);
      if (info && info->kind != env::FileKind::kRegular) {
        throw platform::FileError(errnum::kPathFileAccess, target);
      }
      if (platform_.PlainFileExists(target) && (env::ReadOnly(target) || env::InUse(target))) {
        throw platform::FileError(errnum::kPermissionDenied, target);
      }
      record_.RouteDone();
    }
    if (IsStaged(routes::route::kSqlBackup, "Vesk.bak")) {
      RefuseAliases("Vesk.bak");
      SqlBackupRoute();
    }
  }

  // Nothing is written in either folder: the engine opens every file below them read-only.
  dao::DBEngine& Engine() {
    if (!engine_) {
      jet::EngineOptions options;
      options.read_only_folders = {staging_, data_.substr(0, data_.size() - 1)};
      engine_ = jet::CreateEngine(options);
    }
    return *engine_;
  }

  // What the open sequence would meet: a provider, with the fallback once per run as the
  // run takes it, and the instance.
  void CheckServer() {
    const sqlserver::ServerOptions options = sqlserver::ServerOptions::FromEnvironment();
    const auto installed = [&options](const std::string& provider) {
      return std::any_of(
          options.providers.begin(), options.providers.end(),
          [&provider](const std::string& p) { return EqualsIgnoreCase(p, provider); });
    };
    if (!installed(provider_) && provider_ != app::kOlderProvider) {
      record_.Note(fmt::format("provider {} is not installed (VESK_OLEDB_PROVIDERS); using {}",
                               provider_, app::kOlderProvider));
      provider_ = app::kOlderProvider;
    }
    if (!installed(provider_)) {
      const std::string where = record_.Where();
      throw WouldFail{fmt::format(
          "Provider cannot be found. It may not be properly installed. Neither MSOLEDBSQL nor "
          "sqloledb is installed: VESK_OLEDB_PROVIDERS lists the installed providers. {}",
          where.empty() ? KeepFailureNote() : fmt::format("(in the {})", where))};
    }
    sqlserver::ResolveInstanceFolder(options.instances_folder, app::kServer);
  }

  void JetBackupRoute() {
    record_.RouteStarted(routes::route::kJetBackup);
    RefuseAliases("Vesk.mdb");
    const std::string connect = "uid=Admin;pwd=" + password_;
    const std::string live_path = data_ + "Vesk.mdb";
    CheckNotInUse(live_path);
    std::unique_ptr<dao::Database> live = OpenData(live_path, connect);
    WarnOfJet3Text("Vesk.mdb");
    std::unique_ptr<dao::Database> backup = OpenData(staging_ + "/Vesk.mdb", connect);
    CheckServer();
    const std::int16_t count = backup->TableDefs().Count();
    for (std::int16_t i = 0; i < count; ++i) {
      const std::string name = backup->TableDefs()[i].Name();
      const routes::TableRule rule = routes::RuleForTable(name);
      switch (rule.way) {
        case routes::TableWay::kLeftAlone:
          record_.TableDone(name, routes::way::kLeftAlone);
          break;
        case routes::TableWay::kSqlServerRefill:
          record_.TableDone(name, routes::way::kRowCopy,
                            RowsOf(*backup, rule.source, rule.source_options));
          break;
        case routes::TableWay::kJetCopyBack:
          CopyBack(*live, live_path, *backup, i);
          break;
      }
    }
    record_.RouteDone();
  }

  void EventsRoute() {
    record_.RouteStarted(routes::route::kEvents);
    RefuseAliases("Veskevents.mdb");
    const std::string connect = "uid=Admin;pwd=";
    const std::string live_path = data_ + "Veskevents.mdb";
    CheckNotInUse(live_path);
    std::unique_ptr<dao::Database> live = Engine().OpenDatabase(live_path, connect);
    WarnOfJet3Text("Veskevents.mdb");
    std::unique_ptr<dao::Database> backup =
        Engine().OpenDatabase(staging_ + "/Veskevents.mdb", connect);
    const std::int16_t count = backup->TableDefs().Count();
    for (std::int16_t i = 0; i < count; ++i) {
      const std::string name = backup->TableDefs()[i].Name();
      if (routes::IsSystemTableName(name)) {
        record_.TableDone(name, routes::way::kLeftAlone);
      } else {
        CopyBack(*live, live_path, *backup, i);
      }
    }
    record_.RouteDone();
  }

  // The run opens a live Jet file for writing, which fails at once when another process
  // holds it; the plan opens it only to read, so it asks first.
  // A genuine Jet 3 backup whose text the code page in force does not decode cleanly
  // would be restored with wrong characters: the plan says so.
  void WarnOfJet3Text(const std::string& name) {
    if (const auto warning = jet::Jet3TextWarning(staging_ + "/" + name, "tmpdb/" + name)) {
      record_.Note(*warning);
    }
  }

  void CheckNotInUse(const std::string& live_path) {
    if (platform_.PlainFileExists(live_path) && env::InUse(live_path)) {
      throw jet::FileInUse(live_path);
    }
  }

  void CopyBack(dao::Database& live, const std::string& live_path, dao::Database& backup,
                std::int16_t index) {
    dao::TableDef& table = backup.TableDefs()[index];
    const std::string name = table.Name();
    dao::TableDef* live_table = routes::FindExactTable(live.TableDefs(), name);
    if (live_table == nullptr) {
      record_.TableDone(name, routes::way::kPassedOver);
      return;
    }
    record_.TableStarted(name);
    if (routes::SharedFieldNames(table.Fields(), live_table->Fields()).empty()) {
      throw WouldFail{fmt::format(
          "the backup table \"{}\" shares no field name with the live table of that name (in "
          "the {})",
          name, record_.Where())};
    }
    // The refill is the first write to the live file: one nobody may write fails there.
    if (env::ReadOnly(live_path)) throw jet::ReadOnlyFile(live_path);
    record_.TableDone(
        name, routes::way::kCopyBack,
        RowsOf(backup, "SELECT * FROM " + routes::JetName(name), dao::kDbOptionsDefault));
  }

  void SqlBackupRoute() {
    for (const char* name : {"Vesk.mdf", "Veskback.mdf"}) {
      if (!platform_.PlainFileExists(data_ + name)) {
        record_.RouteSkipped(routes::route::kSqlBackup,
                             fmt::format("the data folder has no {} ({})", name,
                                         platform_.WhyNotPlainFile(data_ + name)));
        return;
      }
    }
    record_.RouteStarted(routes::route::kSqlBackup);
    CheckServer();
    // The restore writes the side database's files, and the refill the live one's.
    for (const char* name : {"Veskback.mdf", "Veskback_log.ldf", "Vesk.mdf"}) {
      const std::string path = data_ + name;
      if (platform_.PlainFileExists(path) && (env::ReadOnly(path) || env::InUse(path))) {
        throw platform::FileError(errnum::kPermissionDenied, path);
      }
    }
    PlanSideTables(staging_ + "/Vesk.bak", provider_, record_);
    record_.RouteDone();
  }

  // The data database, opened as the run opens it; a refused password says which setting.
  std::unique_ptr<dao::Database> OpenData(const std::string& path, const std::string& connect) {
    try {
      return Engine().OpenDatabase(path, connect);
    } catch (const Error& e) {
      if (e.Number() != 3031) throw;
      throw WouldFail{e.Description() +
                      " VESK_DATA_PASSWORD must hold the password of the data database "
                      "Vesk.mdb. (in the Jet backup route)"};
    }
  }

  platform::PosixPlatform platform_;
  PlanRecord record_;
  std::unique_ptr<dao::DBEngine> engine_;
  std::string data_;
  std::string staging_;
  std::string password_;
  std::string provider_ = app::kPreferredProvider;
};

}  // namespace

void AddPlanCommand(CLI::App& app) {
  auto words = std::make_shared<std::vector<std::string>>();
  CLI::App* plan = app.add_subcommand(
      "plan",
      "Print what a run of vesk-restore on DATA_FOLDER would do, with the same settings, "
      "changing nothing; the last line says how many routes would run, or why nothing would "
      "be restored; exit status 1 when the run would fail");
  plan->add_option("DATA_FOLDER", *words,
                   "The data folder (default /opt/HOLB/); several words are joined with single "
                   "blanks into one name, as vesk-restore joins its arguments");
  plan->callback([words] {
    std::string folder;
    for (std::size_t i = 0; i < words->size(); ++i) folder += (i == 0 ? "" : " ") + (*words)[i];
    if (!Plan(folder).Run()) throw StatusOnly{1};
  });
}

}  // namespace vesk::veskdb
