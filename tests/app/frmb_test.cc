#include "app/frmB.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/connection_strings.h"
#include "platform/error.h"
#include "platform/fault_platform.h"
#include "platform/posix_platform.h"
#include "tests/app/doubles.h"
#include "tests/support/test_support.h"

namespace vesk::app {
namespace {

using platform::FaultPlatform;
using routes::SqlDatabase;
using test_support::Exists;
using test_support::ReadFile;
using test_support::TempDir;
using test_support::WriteFile;
using testing_doubles::EventsStartingWith;
using testing_doubles::FakeConnection;
using testing_doubles::FakeEngine;
using testing_doubles::Journal;
using Strings = std::vector<std::string>;

// A run of frmB on a real data folder and staging root in a temporary folder, with the
// engines and the routes replaced by doubles that write into one journal.
class FrmBTest : public testing::Test {
 public:
  FrmBTest() : platform_(posix_) {
    std::filesystem::create_directories(dir_ / "data");
    std::filesystem::create_directories(dir_ / "root");
    platform_.SetStagingRoot(dir_ / "root/");
    platform_.SetSetting("VESK_DATA_PASSWORD", "");
    // The keep of the previous state has tests of its own (tests/undo); these follow the
    // route sequence, which the keep's backup statement would add to.
    platform_.SetSetting("VESK_KEEP_PREVIOUS", "0");
  }

  // Without a name this yields the folder with its trailing separator, the same text a run gets as
  // its argument and BuildDataConnectionString puts straight before the file name.
  std::string Data(const std::string& name = "") const { return dir_ / ("data/" + name); }
  std::string Staged(const std::string& name) const { return dir_ / ("root/tmpdb/" + name); }

  // Creates tmpdb only when something is staged, so a test that never calls this runs without a
  // staging folder.
  void Stage(const std::string& name, const std::string& content = "staged") {
    std::filesystem::create_directories(dir_ / "root/tmpdb");
    WriteFile(Staged(name), content);
  }

  // Builds a fresh form for each call, so form state does not carry over, while the journal, the
  // files and engines_made_ do. The lambdas read the fixture's fields when they are called, so a
  // test must set those fields before it calls Run.
  void Run(const std::string& argument_text) {
    Services services{
        .platform = platform_,
        .make_engine =
            [this] {
              ++engines_made_;
              auto engine = std::make_unique<FakeEngine>(journal_, dir_ / "root/tmpdb/", tables_);
              engine->fail_path = engine_fail_path_;
              return engine;
            },
        .make_connection =
            [this] { return std::make_unique<FakeConnection>(journal_, installed_); },
    };
    services.route_calls.CopyBackupTable = [this](routes::RunContext&, std::int16_t index,
                                                  dao::Database&, dao::Database&,
                                                  ado::Connection& connection) {
      // Logged before the failure check so that the failing step shows too: with failing_table_ at
      // 1 the journal holds tables 0 and 1.
      journal_.Add("CopyBackupTable " + std::to_string(index) +
                   (connection.State() == ado::adStateOpen ? " connection open" : " closed"));
      if (index == failing_table_) throw Error(3061, "Too few parameters. Expected 1.");
    };
    services.route_calls.RefillEventsDatabase = [this](routes::RunContext&) {
      journal_.Add("RefillEventsDatabase" + WorkgroupState());
    };
    // Opens its two connections as the SQL Server backup route does.
    services.route_calls.RestoreSQLBackup = [this](routes::RunContext& ctx, std::string path) {
      // Copying the workgroup file writes nothing to the journal, so this route and the events
      // route record whether the copy exists at that moment. That is how the tests place the copy
      // between the two.
      journal_.Add("RestoreSQLBackup " + path + WorkgroupState());
      auto master = ctx.NewConnection();
      ctx.OpenSequence(*master, SqlDatabase::kMaster);
      auto data = ctx.NewConnection();
      ctx.OpenSequence(*data, SqlDatabase::kData);
      // This failure is shown by the route itself and passed on as false, unlike the table step,
      // which throws and leaves the showing to the run.
      if (!restore_failure_.empty()) ctx.ShowFailure(restore_failure_);
      return restore_failure_.empty();
    };
    form_ = std::make_unique<frmB>(std::move(services));
    form_->Form_Load(argument_text);
  }
  void Run() { Run(Data()); }

  std::string WorkgroupState() const {
    return Exists(Data("System.mdw")) ? " (workgroup copied)" : " (workgroup not copied)";
  }

  Strings RouteEvents() const {
    Strings out;
    for (const auto& e : journal_.events) {
      for (const char* route : {"CopyBackupTable", "RefillEventsDatabase", "RestoreSQLBackup"}) {
        if (e.rfind(route, 0) == 0) out.push_back(e);
      }
    }
    return out;
  }

  // Members are destroyed in reverse order: form_ goes first, while the journal and platform its
  // callbacks use still exist, and the temporary folder goes last.
  TempDir dir_;
  platform::PosixPlatform posix_;
  FaultPlatform platform_;
  Journal journal_;
  std::int16_t tables_ = 3;
  // Table numbers start at 0, so -1 matches none and no table step fails.
  std::int16_t failing_table_ = -1;
  std::string engine_fail_path_;
  std::string restore_failure_;
  std::set<std::string> installed_ = {"MSOLEDBSQL", "sqloledb"};
  int engines_made_ = 0;
  std::unique_ptr<frmB> form_;
};

// The files are staged in another order than the routes run, Vesk.bak first though its restore
// comes last, so the order checked here is the run's own. Comparing the whole journal also catches
// any extra entry.
TEST_F(FrmBTest, RunsTheRoutesInTheirFixedOrderAroundTheTableWalk) {
  for (const char* name : {"Vesk.bak", "System.mdw", "Veskevents.mdb", "Vesk.mdb"}) Stage(name);
  Run();

  const std::string connect = "uid=Admin;pwd=";
  EXPECT_EQ(journal_.events,
            (Strings{
                "OpenDatabase " + Data("Vesk.mdb") + " " + connect,
                "OpenDatabase " + Staged("Vesk.mdb") + " " + connect,
                "ConnectionString " + BuildDataConnectionString("MSOLEDBSQL", Data()),
                "CommandTimeout 120",
                "Open '' '' '' -1 timeout 120",
                "CopyBackupTable 0 connection open",
                "CopyBackupTable 1 connection open",
                "CopyBackupTable 2 connection open",
                "Close connection",
                "Close live",
                "Close backup",
                "RefillEventsDatabase (workgroup not copied)",
                "RestoreSQLBackup " + Staged("Vesk.bak") + " (workgroup copied)",
                "ConnectionString " + BuildMasterConnectionString("MSOLEDBSQL"),
                "CommandTimeout 120",
                "Open '' '' '' -1 timeout 120",
                "ConnectionString " + BuildDataConnectionString("MSOLEDBSQL", Data()),
                "CommandTimeout 120",
                "Open '' '' '' -1 timeout 120",
            }));
  EXPECT_EQ(engines_made_, 1);
  EXPECT_EQ(journal_.alive, 0) << "every database and connection released";
  EXPECT_TRUE(platform_.message_boxes().empty());
  EXPECT_FALSE(form_->Failed());
  EXPECT_EQ(ReadFile(Data("System.mdw")), "staged");
  EXPECT_EQ(ReadFile(Staged("System.mdw")), "staged");
}

TEST_F(FrmBTest, EachRouteRunsOnlyForItsOwnStagedFile) {
  const struct {
    Strings staged;
    Strings routes;
  } cases[] = {
      {{"Vesk.bak"}, {"RestoreSQLBackup " + Staged("Vesk.bak") + " (workgroup not copied)"}},
      {{"Veskevents.mdb"}, {"RefillEventsDatabase (workgroup not copied)"}},
      {{"System.mdw"}, {}},
      {{"Veskevents.mdb", "Vesk.bak"},
       {"RefillEventsDatabase (workgroup not copied)",
        "RestoreSQLBackup " + Staged("Vesk.bak") + " (workgroup not copied)"}},
      {{"Vesk.mdb"},
       {"CopyBackupTable 0 connection open", "CopyBackupTable 1 connection open",
        "CopyBackupTable 2 connection open"}},
      {{"Vesk.log", "vesk.mdb", "VESK.BAK"}, {}},  // names are exact
  };
  // The fixture lives through all cases, so each one first clears what the last left behind. A
  // System.mdw left in the data folder would turn the next case's "not copied" into "copied".
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.staged));
    std::filesystem::remove_all(dir_ / "root/tmpdb");
    std::filesystem::remove(Data("System.mdw"));
    journal_.events.clear();
    engines_made_ = 0;
    for (const auto& name : c.staged) Stage(name);

    Run();

    EXPECT_EQ(RouteEvents(), c.routes);
    // An exact list comparison: true for the case that stages Vesk.mdb alone, false for the one
    // with vesk.mdb in lower case, where no engine may be made.
    const bool jet_route = c.staged == Strings{"Vesk.mdb"};
    EXPECT_EQ(engines_made_, jet_route ? 1 : 0) << "no database is opened without a Jet backup";
    EXPECT_EQ(Exists(Data("System.mdw")), c.staged == Strings{"System.mdw"});
    EXPECT_FALSE(form_->Failed());
  }
}

// With a table count of 0 the walk has no step, yet both databases and the connection are still
// opened, so they must be closed in the usual order.
TEST_F(FrmBTest, ABackupWithoutTablesOpensAndClosesEverything) {
  tables_ = 0;
  Stage("Vesk.mdb");
  Run();
  EXPECT_TRUE(RouteEvents().empty());
  EXPECT_EQ(EventsStartingWith(journal_, "Close"),
            (Strings{"Close connection", "Close live", "Close backup"}));
  EXPECT_FALSE(form_->Failed());
}

TEST_F(FrmBTest, WithoutAStagingFolderOnlyTheLogFilesGo) {
  for (const char* name : {"Vesk_log.ldf", "Vesklog_log.ldf", "Veskback_log.ldf", "Vesk.mdf"}) {
    WriteFile(Data(name), "x");
  }
  Run();
  EXPECT_FALSE(Exists(Data("Vesk_log.ldf")));
  EXPECT_FALSE(Exists(Data("Vesklog_log.ldf")));
  EXPECT_FALSE(Exists(Data("Veskback_log.ldf")));
  EXPECT_TRUE(Exists(Data("Vesk.mdf")));
  // The trailing separator in the search matters: it finds calls for a file inside the staging
  // folder, but lets a check on the folder itself pass.
  for (const auto& call : platform_.calls()) {
    EXPECT_EQ(call.find("tmpdb/"), std::string::npos) << call;
  }
  EXPECT_TRUE(journal_.events.empty());
  EXPECT_FALSE(form_->Failed());
}

// The log files go before the staging root is worked out: a run that cannot find it still
// deletes them, then fails.
TEST_F(FrmBTest, TheLogFilesGoEvenWhenTheStagingRootCannotBeFound) {
  WriteFile(Data("Vesk_log.ldf"), "x");
  platform_.Fail(FaultPlatform::Call::kStagingRoot, "",
                 Error(errnum::kPathFileAccess, "Path/File access error: /proc/self/exe"));
  Run();
  EXPECT_FALSE(Exists(Data("Vesk_log.ldf")));
  EXPECT_TRUE(form_->Failed());
  EXPECT_TRUE(journal_.events.empty());
}

// No path below a plain file can exist, so lookups under tmpdb find nothing. The last platform
// call is the lookup of Vesk.bak, which shows that nothing else is asked of the platform after it.
TEST_F(FrmBTest, APlainFileNamedTmpdbPassesTheFolderCheckButStagesNothing) {
  WriteFile(dir_ / "root/tmpdb", "not a folder");
  Run();
  EXPECT_EQ(platform_.calls().back(), "PlainFileExists " + Staged("Vesk.bak"));
  EXPECT_TRUE(journal_.events.empty());
  EXPECT_FALSE(form_->Failed());
}

// The first log file that cannot go ends the deleting silently; the run goes on.
TEST_F(FrmBTest, DeletingLogFilesStopsAtTheFirstFailure) {
  const Strings names = {"Vesk_log.ldf", "Vesklog_log.ldf", "Veskback_log.ldf"};
  for (std::size_t failing = 0; failing < names.size(); ++failing) {
    SCOPED_TRACE(names[failing]);
    for (const auto& name : names) WriteFile(Data(name), "log");
    // The fault must be used up within its round; if it lingered, the next round would stop at the
    // earlier file instead.
    platform_.Fail(FaultPlatform::Call::kDeleteFile, Data(names[failing]),
                   Error(errnum::kPermissionDenied, "Permission denied"));
    Stage("Veskevents.mdb");
    journal_.events.clear();

    Run();

    for (std::size_t i = 0; i < names.size(); ++i) {
      // With failing at 1, Vesk_log.ldf is gone, while Vesklog_log.ldf, which could not be
      // deleted, and Veskback_log.ldf, which was not reached, remain.
      EXPECT_EQ(Exists(Data(names[i])), i >= failing) << names[i];
    }
    EXPECT_EQ(RouteEvents(), Strings{"RefillEventsDatabase (workgroup not copied)"});
    EXPECT_TRUE(platform_.message_boxes().empty());
    EXPECT_FALSE(form_->Failed());
  }
}

TEST_F(FrmBTest, TheDataFolderComesFromTheArgumentTextWithATrailingSeparator) {
  // Nothing may be deleted in a real folder named here.
  platform_.Fail(FaultPlatform::Call::kDeleteFile, "", Error(errnum::kPermissionDenied, "no"), 0,
                 true);
  const struct {
    std::string argument;
    std::string data_path;
  } cases[] = {
      {"", "/opt/HOLB/"},
      {"/srv/data", "/srv/data/"},
      {"/srv/data/", "/srv/data/"},
      {"/srv/my data", "/srv/my data/"},
      {"\"/srv/data\"", "\"/srv/data\"/"},  // quotes stay
  };
  for (const auto& c : cases) {
    Run(c.argument);
    EXPECT_EQ(form_->g_DataPath(), c.data_path) << c.argument;
    EXPECT_EQ(form_->g_SQLDBProvider(), "MSOLEDBSQL");
  }
}

// The preferred provider is missing: the Jet backup route's open switches silently, and the
// SQL Server backup route later in the run builds both strings in the older form at once.
TEST_F(FrmBTest, TheProviderFallbackHoldsForTheRestOfTheRun) {
  installed_ = {"sqloledb"};
  Stage("Vesk.mdb");
  Stage("Vesk.bak");
  Run();

  // Four strings for three opens: the data connection of the Jet backup route is tried with
  // MSOLEDBSQL and again with sqloledb, then master and data each take one try. A fallback
  // forgotten between routes would add MSOLEDBSQL entries.
  EXPECT_EQ(EventsStartingWith(journal_, "ConnectionString "),
            (Strings{"ConnectionString " + BuildDataConnectionString("MSOLEDBSQL", Data()),
                     "ConnectionString " + BuildDataConnectionString("sqloledb", Data()),
                     "ConnectionString " + BuildMasterConnectionString("sqloledb"),
                     "ConnectionString " + BuildDataConnectionString("sqloledb", Data())}));
  EXPECT_EQ(RouteEvents().size(), 4u) << "three tables and the restore";
  EXPECT_EQ(form_->g_SQLDBProvider(), "sqloledb");
  EXPECT_TRUE(platform_.message_boxes().empty());
  EXPECT_FALSE(form_->Failed());
}

TEST_F(FrmBTest, TheFallbackAlsoHappensAtTheMasterConnection) {
  installed_ = {"sqloledb"};
  Stage("Vesk.bak");
  Run();
  EXPECT_EQ(EventsStartingWith(journal_, "ConnectionString "),
            (Strings{"ConnectionString " + BuildMasterConnectionString("MSOLEDBSQL"),
                     "ConnectionString " + BuildMasterConnectionString("sqloledb"),
                     "ConnectionString " + BuildDataConnectionString("sqloledb", Data())}));
  EXPECT_TRUE(platform_.message_boxes().empty());
}

// A failure is shown once, ends the run, and leaves nothing open in the process.
struct FailureCase {
  const char* name;
  std::function<void(FrmBTest&)> arrange;
  // A function rather than a text because some messages contain paths in the temporary folder,
  // which is known only once the fixture exists.
  std::function<std::string(FrmBTest&)> message;
  Strings routes;
  // True when the failure comes after the Jet backup route, so that its three Close entries are
  // expected.
  bool jet_route_completed = false;
};

// GoogleTest finds this overload by argument type and prints the case's name instead of the raw
// bytes of the struct.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class FrmBFailureTest : public FrmBTest, public testing::WithParamInterface<FailureCase> {};

TEST_P(FrmBFailureTest, IsShownOnceAndNoLaterRouteRuns) {
  // All four files are staged so that every route would have work: a route that ran after the
  // failure would show up in the journal.
  for (const char* name : {"Vesk.mdb", "Veskevents.mdb", "System.mdw", "Vesk.bak"}) Stage(name);
  GetParam().arrange(*this);

  Run();

  EXPECT_EQ(platform_.message_boxes(), Strings{GetParam().message(*this)});
  EXPECT_EQ(RouteEvents(), GetParam().routes);
  // A failed Jet backup route is not torn down in order; its objects are released all the same.
  EXPECT_EQ(EventsStartingWith(journal_, "Close"),
            GetParam().jet_route_completed
                ? (Strings{"Close connection", "Close live", "Close backup"})
                : Strings{});
  EXPECT_EQ(journal_.alive, 0);
  // Holds for every case: either the run ends before the workgroup copy or the copy itself is what
  // fails.
  EXPECT_FALSE(Exists(Data("System.mdw")));
  EXPECT_TRUE(form_->Failed());
}

const Strings kAllTables = {"CopyBackupTable 0 connection open",
                            "CopyBackupTable 1 connection open",
                            "CopyBackupTable 2 connection open"};

// The last argument turns each case's name into part of the test name, so names must be unique and
// contain no spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Failures, FrmBFailureTest,
    testing::Values(
        FailureCase{"NeitherProviderInstalled",
                    [](FrmBTest& t) { t.installed_ = {}; },
                    [](FrmBTest&) {
                      return std::string(
                          "Provider cannot be found. It may not be properly installed. Neither "
                          "MSOLEDBSQL nor sqloledb is installed: VESK_OLEDB_PROVIDERS lists the "
                          "installed providers. (in the Jet backup route)");
                    },
                    {}},
        FailureCase{"TableStepFails",
                    [](FrmBTest& t) { t.failing_table_ = 1; },
                    [](FrmBTest&) {
                      return std::string(
                          "Too few parameters. Expected 1. (in the Jet backup route)");
                    },
                    {kAllTables[0], kAllTables[1]}},
        FailureCase{"LiveDatabaseMissing",
                    [](FrmBTest& t) { t.engine_fail_path_ = t.Data("Vesk.mdb"); },
                    [](FrmBTest& t) {
                      return "Could not find file '" + t.Data("Vesk.mdb") +
                             "' (uid=Admin;pwd=). (in the Jet backup route)";
                    },
                    {}},
        FailureCase{"WorkgroupCopyFails",
                    [](FrmBTest& t) {
                      // The fault applies to the copy onto the live System.mdw, after the Jet
                      // backup and events routes have finished, so their entries are expected and
                      // the restore's is not.
                      t.platform_.Fail(FaultPlatform::Call::kCopyFile, t.Data("System.mdw"),
                                       Error(errnum::kPermissionDenied, "Permission denied"));
                    },
                    [](FrmBTest&) {
                      return std::string("Permission denied (in the workgroup file route)");
                    },
                    {kAllTables[0], kAllTables[1], kAllTables[2],
                     "RefillEventsDatabase (workgroup not copied)"},
                    true}),
    [](const testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

TEST_F(FrmBTest, AFailureShownByTheSqlServerBackupRouteFailsTheRun) {
  restore_failure_ = "The media family on device is incorrectly formed.";
  Stage("Vesk.bak");
  Run();
  // The text appears once and without a route name added: the route has already shown it, so the
  // run must only record the failure.
  EXPECT_EQ(platform_.message_boxes(), Strings{restore_failure_});
  EXPECT_TRUE(form_->Failed());
}

// What the engine says reaches the message box as it was said: the password stays out of
// texts because no layer puts it into one (the real engines' tests show that), not by a
// mask that would also cut it out of paths and words.
TEST_F(FrmBTest, TheDataPasswordOpensBothDatabases) {
  platform_.SetSetting("VESK_DATA_PASSWORD", "Qx7!pass10");
  // Failing the staged database rather than the live one lets the live open succeed first, so the
  // journal has both connect strings; an open that fails is recorded too.
  engine_fail_path_ = Staged("Vesk.mdb");
  Stage("Vesk.mdb");
  Run();

  EXPECT_EQ(EventsStartingWith(journal_, "OpenDatabase "),
            (Strings{"OpenDatabase " + Data("Vesk.mdb") + " uid=Admin;pwd=Qx7!pass10",
                     "OpenDatabase " + Staged("Vesk.mdb") + " uid=Admin;pwd=Qx7!pass10"}));
  ASSERT_EQ(platform_.message_boxes().size(), 1u);
  EXPECT_NE(platform_.message_boxes()[0].find("Could not find file"), std::string::npos);
}

}  // namespace
}  // namespace vesk::app
