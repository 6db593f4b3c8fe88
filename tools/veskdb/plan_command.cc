// veskdb plan: what a run of vesk-restore on a data folder would do, with the same
// settings, changing nothing. The plan is the run itself, over decorators of the platform,
// the Jet engine and the SQL Server connections that read for real and record every write
// instead of making it (plan_platform.h, plan_jet.h, plan_connection.h): it cannot take
// another way than the run. What it prints is the run's record, in the conditional.

#include <fmt/format.h>

#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/frmB.h"
#include "app/keep_previous.h"
#include "app/run_connection.h"
#include "env/env.h"
#include "platform/posix_platform.h"
#include "platform/printable.h"
#include "routes/run_record.h"
#include "tools/veskdb/commands.h"
#include "tools/veskdb/plan_connection.h"
#include "tools/veskdb/plan_env.h"
#include "tools/veskdb/plan_jet.h"
#include "tools/veskdb/plan_platform.h"
#include "tools/veskdb/plan_writes.h"

namespace vesk::veskdb {

namespace {

// How the record of a run that wrote nothing starts (DropKeep).
constexpr const char* kNotReplaced = "previous state not replaced: the run wrote nothing";

// The run record's lines on standard output, in the conditional: a plan starts nothing.
class PlanRecord : public routes::RunRecord {
 public:
  explicit PlanRecord(PlanWrites& writes) : writes_(writes) {}

 protected:
  void Write(const std::string& line) override {
    // The writes recorded so far come before the line that follows them.
    writes_.Flush();
    if (line.starts_with("route ") && line.ends_with(": done")) return;
    if (line.starts_with("route ") && line.ends_with(": started")) {
      ++routes_run_;
      std::cout << line.substr(0, line.size() - 7) << "would run\n";
    } else if (line.starts_with("log file ") && line.ends_with(" deleted")) {
      std::cout << line.substr(0, line.size() - 7) << "would be deleted\n";
    } else if (line.starts_with("previous state kept: ")) {
      std::cout << "previous state would be kept: " << line.substr(21) << '\n';
    } else if (line.starts_with(kNotReplaced)) {
      std::cout << "previous state would not be replaced: the run would write nothing"
                << line.substr(std::string_view(kNotReplaced).size()) << '\n';
    } else if (line == "end: done") {
      std::cout << "end: the run would complete\n";
    } else if (line.starts_with("end: ") && !writes_.Stopped().empty()) {
      std::cout << "end: the plan cannot follow the run further: " << writes_.Stopped() << '\n';
    } else if (line.starts_with("end: failed: ")) {
      std::cout << "end: the run would fail: " << line.substr(13) << '\n';
    } else {
      std::cout << line << '\n';
    }
  }

 public:
  void ColumnsInCommon(std::string_view table, std::string_view column_text) override {
    Note(fmt::format("table {}: columns in common {}", table, column_text));
  }
  int RoutesRun() const { return routes_run_; }

 private:
  PlanWrites& writes_;
  int routes_run_ = 0;
};

// Prints the plan; true when the run would complete.
bool RunPlan(const std::string& argument_text, bool show_writes) {
  platform::PosixPlatform posix;
  PlanWrites writes([show_writes](const std::string& write) {
    if (show_writes) std::cout << "would write: " << write << '\n';
  });
  PlanPlatform platform(posix, writes);
  PlanEnv guard(env::CurrentEnv(), writes);
  const env::ScopedEnv guarded(guard);
  PlanRecord record(writes);
  PlanSideDatabase side;
  // The engine and the connections are made when a route first needs them, after
  // Form_Load has set the data folder.
  const app::frmB* form = nullptr;
  app::Services services{
      .platform = platform,
      .make_engine =
          [&] {
            return CreatePlanEngine(platform.StagingRoot(), form->g_DataPath(), record, writes);
          },
      .make_connection =
          [&] {
            return CreatePlanConnection(
                app::NewRunConnection, side, [&form] { return form->g_DataPath(); }, writes);
          },
  };
  services.record = &record;
  services.keep_previous = [](routes::RunContext& ctx,
                              const app::KeepPlan& plan) -> std::optional<app::Manifest> {
    return app::RehearseKeepPrevious(ctx, plan);
  };
  services.odbc = app::RunConnectsThroughOdbc();
  app::frmB run(std::move(services));
  form = &run;
  run.Form_Load(argument_text);

  if (!writes.Stopped().empty()) throw StatusOnly{2};
  if (run.Failed()) return false;
  // A run that completes and restores nothing exits 0 as one that restores everything;
  // the plan's last line tells them apart.
  if (!posix.FileOrFolderExists(run.g_DataPath())) {
    std::cout << "summary: the data folder " << platform::Printable(run.g_DataPath())
              << " does not exist: the run would restore nothing\n";
  } else if (record.RoutesRun() == 0) {
    std::cout << "summary: no route would run: the run would restore nothing\n";
  } else {
    const int routes = record.RoutesRun();
    std::cout << "summary: " << routes << (routes == 1 ? " route" : " routes") << " would run\n";
  }
  return true;
}

}  // namespace

void AddPlanCommand(CLI::App& app) {
  auto words = std::make_shared<std::vector<std::string>>();
  auto show_writes = std::make_shared<bool>(false);
  CLI::App* plan = app.add_subcommand(
      "plan",
      "Print what a run of vesk-restore on DATA_FOLDER would do, with the same settings, "
      "changing nothing; the last line says how many routes would run, or why nothing would "
      "be restored; exit status 1 when the run would fail, 2 when the plan cannot follow it "
      "past a write the run reads back (a database the run would attach first)");
  plan->add_option("DATA_FOLDER", *words,
                   "The data folder (default /opt/HOLB/); several words are joined with single "
                   "blanks into one name, as vesk-restore joins its arguments");
  plan->add_flag("--writes", *show_writes,
                 "Also print each write the run would make (a statement, a file copied or "
                 "deleted, the rows added to a table) where the run would make it");
  plan->callback([words, show_writes] {
    std::string folder;
    for (std::size_t i = 0; i < words->size(); ++i) folder += (i == 0 ? "" : " ") + (*words)[i];
    if (!RunPlan(folder, *show_writes)) throw StatusOnly{1};
  });
}

}  // namespace vesk::veskdb
