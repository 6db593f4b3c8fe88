// veskdb plan against real runs: on each world of a table, what the plan says (routes,
// skips and their reasons, each table's way and row count, whether the run fails) is what
// the run then records, and the plan changes no file and no row. Some worlds reach the
// databases through ODBC: FreeTDS's driver and vesk-sqlserver on loopback, with Microsoft's
// driver registered without its library, so that the run falls back to the older provider.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/ado_model/backends.h"
#include "tests/platform/platform_test_util.h"
#include "tests/proof_support/world_suite.h"
#include "tests/run_record/record_lines.h"
#include "tests/tds/server_process.h"

namespace vesk::proof {
namespace {

namespace fs = std::filesystem;

// Every file of the world with its content.
std::map<std::string, std::string> Files(const std::string& root) {
  // Keyed by path, so comparing two of these maps shows added and removed files as well as changed
  // content. Folders have no entry of their own.
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) files[entry.path()] = test_support::ReadFile(entry.path());
  }
  return files;
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // A newline at the end of the text adds no empty last line, but a blank line in the middle is
  // kept: "a\n\nb\n" gives "a", "" and "b".
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// The plan's lines in the run record's words, without its notes of the columns a side table
// would be copied over; the failure's text is compared apart.
std::vector<std::string> PlanAsRecord(const std::vector<std::string>& plan) {
  std::vector<std::string> lines;
  for (std::string line : plan) {
    if (line.starts_with("log file ")) line.replace(line.find(" would be deleted"), 17, " deleted");
    if (line.starts_with("route ") && line.ends_with(": would run")) {
      line.replace(line.size() - 9, 9, "started");
    }
    if (line.starts_with("previous state would be kept: ")) line.replace(15, 13, "kept");
    const std::string would_not = "previous state would not be replaced: the run would write";
    if (line.starts_with(would_not)) {
      line.replace(0, would_not.size(), "previous state not replaced: the run wrote");
    }
    if (line == "end: the run would complete") line = "end: done";
    if (line.starts_with("end: the run would fail")) line = "end: failed";
    if (line.starts_with("summary: ")) continue;
    if (line.starts_with("table ") && line.find(": columns in common ") != std::string::npos) {
      continue;
    }
    lines.push_back(line);
  }
  return lines;
}

// The plan has one line for a route that runs, where the record has "started" and "done". Dropping
// "done" here lets the two lists be compared line by line, in order.
std::vector<std::string> RunAsPlan(const std::vector<std::string>& record) {
  std::vector<std::string> lines;
  for (std::string line : record) {
    if (line.starts_with("route ") && line.ends_with(": done")) continue;
    if (line.starts_with("end: failed")) line = "end: failed";
    lines.push_back(line);
  }
  return lines;
}

// A lock the test process holds on a world's file, as another program would, until the
// case ends. The descriptor is not inherited: a child sharing it would share the lock.
struct HeldLock {
  int fd = -1;
  void Take(const std::string& path) {
    // A failed ASSERT leaves this function but not the test that called it.
    fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0) << path;
  }
  void Release() {
    // Closing the descriptor gives up the lock, as no child holds a copy of it. Setting fd to -1
    // makes Release harmless for cases that took no lock.
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};
// Global because the lock must outlive the arrange function that takes it and last through both
// the plan and the run.
HeldLock g_lock;

enum class Access { kInProcess, kOdbc };

struct World_ {
  std::string name;
  std::function<void(const World&)> arrange;
  std::map<std::string, std::string> env;
  bool fails;
  std::string plan_says = "";  // a line of the plan that the record has no counterpart of
  Access access = Access::kInProcess;
  // On a world whose data folder and names hold quotes, brackets, ';' and "--".
  bool hostile = false;
};

// googletest finds this by its name and shows the case name in its messages.
void PrintTo(const World_& c, std::ostream* os) { *os << c.name; }

constexpr const char* kLogin = "vesk_restore";
constexpr const char* kPassword = "Pa55;word'=x";

class PlanTest : public SharedWorld<PlanTest, testing::TestWithParam<World_>> {
 public:
  static WorldOptions Options() {
    WorldOptions options;
    options.password = "plan pw";
    return options;
  }

 protected:
  static void SetUpTestSuite() {
    SharedWorld::SetUpTestSuite();
    ado_model::RegisterTestDrivers(world_->Root() + "/..");
  }
  static void TearDownTestSuite() {
    delete hostile_;
    hostile_ = nullptr;
    SharedWorld::TearDownTestSuite();
  }

  static World& HostileWorld() {
    if (hostile_ == nullptr) {
      WorldOptions options = Options();
      options.data_folder = "it's a \"data\" folder; --";
      options.hostile_names = true;
      hostile_ = new World(options);
    }
    return *hostile_;
  }

  // The world's instance served on loopback, with the run's SQL login, a dbcreator: the
  // run attaches the data folder's files. The settings that reach it, under `env`'s.
  std::map<std::string, std::string> ServeOverOdbc(const World& w,
                                                   const std::map<std::string, std::string>& env) {
    const test_support::RunResult login = test_support::RunProgram(
        test_support::VeskdbBinary(),
        {"sql", "login-create", kLogin, "--password-env", "PW", "--role", "dbcreator"},
        w.Env({{"PW", kPassword}}));
    EXPECT_EQ(login.exit_code, 0) << login.err;
    server_ = std::make_unique<test_support::ServerProcess>(w.Env(), w.Root() + "/..");
    std::map<std::string, std::string> odbc =
        test_support::OdbcRunSettings(*server_, kLogin, kPassword);
    for (const auto& [key, value] : env) odbc[key] = value;
    return odbc;
  }

  void TearDown() override {
    server_.reset();
    g_lock.Release();
  }

  std::unique_ptr<test_support::ServerProcess> server_;
  static inline World* hostile_ = nullptr;
};

TEST_P(PlanTest, SaysWhatTheRunThenDoes) {
  const World_& c = GetParam();
  World& w = c.hostile ? HostileWorld() : *world_;
  w.Reset();
  c.arrange(w);
  std::map<std::string, std::string> env =
      c.access == Access::kOdbc ? ServeOverOdbc(w, c.env) : c.env;

  // The files' bytes cover the instance's catalogue and both databases; the rows are
  // compared as well, as a reader of the tables sees them.
  const auto before = Files(w.Root());
  const Snapshot rows_before = LiveSnapshot(w);
  const test_support::RunResult plan =
      test_support::RunProgram(test_support::VeskdbBinary(), {"plan", w.Data()}, w.Env(env));
  EXPECT_EQ(plan.exit_code, c.fails ? 1 : 0) << plan.out << plan.err;
  EXPECT_TRUE(Files(w.Root()) == before) << "the plan changed a file";
  EXPECT_EQ(LiveSnapshot(w).items, rows_before.items) << "the plan changed a row";
  EXPECT_NE(plan.out.find(c.plan_says), std::string::npos) << plan.out;

  env["VESK_RUN_LOG"] = w.Root() + "/../run-" + c.name + ".log";
  fs::remove(env["VESK_RUN_LOG"]);
  const test_support::RunResult run = w.Restore(env);
  EXPECT_EQ(run.exit_code, c.fails ? 1 : 0) << run.err;
  EXPECT_EQ(PlanAsRecord(SplitLines(plan.out)), RunAsPlan(RecordLines(env["VESK_RUN_LOG"])))
      << plan.out;
  fs::remove(env["VESK_RUN_LOG"]);
}

// Veskdb throws when the SQL fails, so a case whose tables could not be made does not go on to the
// comparison.
void JetExec(const World& w, const std::string& file, const std::string& sql) {
  w.Veskdb({"jet", "exec", file, sql});
}

std::vector<World_> Worlds() {
  return {
      {"Complete",
       [](const World&) {},
       {},
       false,
       "table accounts: columns in common [AccountId],[Owner],[Balance]\n"},
      {"NoStagingFolder",
       [](const World& w) { fs::remove_all(w.Staged()); },
       {},
       false,
       "end: the run would complete\nsummary: no route would run: the run would restore nothing\n"},
      {"DataBackupNotStaged",
       [](const World& w) { fs::remove(w.Staged("Vesk.mdb")); },
       {},
       false,
       "end: the run would complete\nsummary: 3 routes would run\n"},
      {"EventsBackupAFolder",
       [](const World& w) {
         fs::remove(w.Staged("Veskevents.mdb"));
         fs::create_directory(w.Staged("Veskevents.mdb"));
       },
       {},
       false},
      {"NoSideDatabaseFile", [](const World& w) { fs::remove(w.Data("Veskback.mdf")); }, {}, false},
      {"ABackupTableWithoutLiveNamesake",
       [](const World& w) {
         JetExec(w, w.Staged("Veskevents.mdb"), "CREATE TABLE extra (a LONG)");
       },
       {},
       false},
      {"ATableSharingNoField",
       [](const World& w) {
         JetExec(w, w.Staged("Veskevents.mdb"), "CREATE TABLE lonely (a LONG)");
         JetExec(w, w.Data("Veskevents.mdb"), "CREATE TABLE lonely (b LONG)");
       },
       {},
       true},
      {"WrongDataPassword", [](const World&) {}, {{"VESK_DATA_PASSWORD", "wrong"}}, true},
      {"NoInstance",
       [](const World& w) { fs::rename(w.Instances(), w.Root() + "/gone"); },
       {},
       true},
      {"OnlyTheOlderProvider", [](const World&) {}, {{"VESK_OLEDB_PROVIDERS", "SQLOLEDB"}}, false},
      {"NoProvider", [](const World&) {}, {{"VESK_OLEDB_PROVIDERS", "SQLNCLI"}}, true},
      {"LiveEventsFileReadOnly",
       [](const World& w) {
         fs::permissions(w.Data("Veskevents.mdb"), fs::perms::owner_read | fs::perms::group_read);
       },
       {},
       true},
      {"LiveDataFileLockedByAnotherProcess",
       [](const World& w) { g_lock.Take(w.Data("Vesk.mdb")); },
       {},
       true},
      {"LiveWorkgroupFileAFolder",
       [](const World& w) {
         fs::remove(w.Data("System.mdw"));
         fs::create_directory(w.Data("System.mdw"));
       },
       {},
       true},
      {"WorkgroupFileReadOnly",
       [](const World& w) {
         fs::permissions(w.Data("System.mdw"), fs::perms::owner_read | fs::perms::group_read);
       },
       {},
       true},
      {"LiveDatabaseFileReadOnly",
       [](const World& w) {
         fs::permissions(w.Data("Vesk.mdf"), fs::perms::owner_read | fs::perms::group_read);
       },
       {},
       true},
      {"SideDatabaseFileReadOnly",
       [](const World& w) {
         fs::permissions(w.Data("Veskback.mdf"), fs::perms::owner_read | fs::perms::group_read);
       },
       {},
       true},
      {"SideDatabaseFileLockedByAnotherProcess",
       [](const World& w) { g_lock.Take(w.Data("Veskback.mdf")); },
       {},
       true},
      // Over ODBC the providers are the drivers unixODBC can load: the run falls back from
      // Microsoft's, and the in-process provider list decides nothing.
      {"OdbcComplete",
       [](const World&) {},
       {},
       false,
       "provider MSOLEDBSQL is not installed (no ODBC driver for it: VESK_ODBC_DRIVER_MSOLEDBSQL, "
       "odbcinst -q -d); using sqloledb\n",
       Access::kOdbc},
      {"OdbcWithNoInProcessProvider",
       [](const World&) {},
       {{"VESK_OLEDB_PROVIDERS", "SQLNCLI"}},
       false,
       "summary: 4 routes would run\n",
       Access::kOdbc},
      {"OdbcNoDriverForEitherProvider",
       [](const World&) {},
       {{"VESK_ODBC_DRIVER_SQLOLEDB", "No Such Driver"}},
       true,
       "unixODBC can load no driver",
       Access::kOdbc},
      {"OdbcWrongLoginPassword",
       [](const World&) {},
       {{"VESK_SQL_PASSWORD", "wrong;pass"}},
       true,
       "Login failed for user",
       Access::kOdbc},
      {"OdbcOnlyTheSqlServerBackup",
       [](const World& w) {
         for (const char* name : {"Vesk.mdb", "Veskevents.mdb", "System.mdw"}) {
           fs::remove(w.Staged(name));
         }
       },
       {},
       false,
       "table accounts: columns in common [AccountId],[Owner],[Balance]\n",
       Access::kOdbc},
      {"OdbcATableSharingNoField",
       [](const World& w) {
         JetExec(w, w.Staged("Veskevents.mdb"), "CREATE TABLE lonely (a LONG)");
         JetExec(w, w.Data("Veskevents.mdb"), "CREATE TABLE lonely (b LONG)");
       },
       {},
       true,
       "",
       Access::kOdbc},
      {"OdbcSideDatabaseFileReadOnly",
       [](const World& w) {
         fs::permissions(w.Data("Veskback.mdf"), fs::perms::owner_read | fs::perms::group_read);
       },
       {},
       true,
       "",
       Access::kOdbc},
      {"OdbcLiveDatabaseFileReadOnly",
       [](const World& w) {
         fs::permissions(w.Data("Vesk.mdf"), fs::perms::owner_read | fs::perms::group_read);
       },
       {},
       true,
       "",
       Access::kOdbc},
      {"HostileNames", [](const World&) {}, {}, false, ": side copy, ", Access::kInProcess, true},
      {"OdbcHostileNames", [](const World&) {}, {}, false, ": side copy, ", Access::kOdbc, true},
      {"OdbcNoStagingFolder",
       [](const World& w) { fs::remove_all(w.Staged()); },
       {},
       false,
       "summary: no route would run: the run would restore nothing\n",
       Access::kOdbc},
  };
}

// With --writes the plan lists what the run would write, in the run's order, each write
// once: the statements, the files copied and deleted, the rows a row copy adds.
TEST_F(PlanTest, ListsTheWritesItRecordedInTheRunsOrder) {
  world_->Reset();
  const test_support::RunResult plan = test_support::RunProgram(
      test_support::VeskdbBinary(), {"plan", "--writes", world_->Data()}, world_->Env());
  ASSERT_EQ(plan.exit_code, 0) << plan.out << plan.err;
  const World& w = *world_;
  const std::vector<std::string> expected = {
      "would write: delete " + w.Data("Vesk_log.ldf"),
      // The keep backs the database up just before the run's first write.
      "route Jet backup: would run",
      "would write: BACKUP DATABASE [Vesk] TO DISK = N'" + w.Data(".vesk-previous/"),
      "would write: " + w.Data("Vesk.mdb") + ": DELETE * FROM customers",
      "would write: " + w.Staged("Vesk.mdb") + ": INSERT INTO customers IN '" + w.Data("Vesk.mdb") +
          "' SELECT ",
      "table customers: copy-back, 21 rows",
      "would write: TRUNCATE TABLE transaction_types",
      "would write: 6 rows added by SELECT * FROM transaction_types",
      "table transaction_types: SQL Server row copy, 6 rows",
      "would write: copy " + w.Staged("System.mdw") + " over " + w.Data("System.mdw"),
      "would write: RESTORE DATABASE [Veskback] FROM DISK = N'" + w.Staged("Vesk.bak") + "'",
      "would write: TRUNCATE TABLE [accounts]",
      "would write: INSERT INTO [accounts] ([AccountId],[Owner],[Balance]) SELECT ",
      "table accounts: side copy, 21 rows",
  };
  const std::vector<std::string> lines = SplitLines(plan.out);
  auto at = lines.begin();
  for (const std::string& start : expected) {
    at = std::find_if(at, lines.end(), [&](const std::string& l) { return l.starts_with(start); });
    ASSERT_NE(at, lines.end()) << "no line, in order, that starts with: " << start << "\n"
                               << plan.out;
  }
  EXPECT_EQ(lines.back(), "summary: 4 routes would run");
}

// Where the run makes a write that its later steps read back, and that a plan cannot make
// aside, the plan says it cannot follow the run there, with its own exit status, and
// changes nothing: a database file the instance does not know yet, which the run's first
// connection to it attaches (a write to the instance's catalogue), and a database whose
// log file is gone, which the server makes again when the run opens it.
TEST_F(PlanTest, StopsBeforeAWriteItCannotMakeAside) {
  struct Case {
    const char* what;
    std::function<void(const World&)> arrange;
    std::function<std::string(const World&)> says;
  };
  const Case cases[] = {
      {"a database the run would attach",
       [](const World& w) {
         sqlite3* catalogue = nullptr;
         ASSERT_EQ(sqlite3_open(w.Catalogue().c_str(), &catalogue), SQLITE_OK);
         ASSERT_EQ(sqlite3_exec(catalogue, "DELETE FROM vesk_sys_databases WHERE name = 'Vesk'",
                                nullptr, nullptr, nullptr),
                   SQLITE_OK);
         ASSERT_EQ(sqlite3_changes(catalogue), 1);
         sqlite3_close(catalogue);
       },
       [](const World& w) {
         return "the database Vesk is not attached to the instance yet: the run would attach " +
                w.Data("Vesk.mdf");
       }},
      {"a log file the server would make",
       [](const World& w) { fs::remove(w.Data("Vesk_log.ldf")); },
       [](const World& w) {
         return "the run would write " + w.Data("Vesk_log.ldf") + " where a plan does not write";
       }},
  };
  for (const Case& c : cases) {
    for (const Access access : {Access::kInProcess, Access::kOdbc}) {
      SCOPED_TRACE(std::string(c.what) + (access == Access::kOdbc ? ", over ODBC" : ""));
      world_->Reset();
      c.arrange(*world_);
      const std::map<std::string, std::string> env = access == Access::kOdbc
                                                         ? ServeOverOdbc(*world_, {})
                                                         : std::map<std::string, std::string>{};
      const auto before = Files(world_->Root());
      const test_support::RunResult plan = test_support::RunProgram(
          test_support::VeskdbBinary(), {"plan", world_->Data()}, world_->Env(env));
      EXPECT_EQ(plan.exit_code, 2) << plan.out << plan.err;
      EXPECT_NE(plan.out.find("\nend: the plan cannot follow the run further: " + c.says(*world_)),
                std::string::npos)
          << plan.out;
      EXPECT_TRUE(Files(world_->Root()) == before) << "the plan changed a file";
      EXPECT_EQ(world_->Restore(env).exit_code, 0);
      server_.reset();
    }
  }
}

// The data folder is the argument text, as vesk-restore takes it: words joined by single
// blanks. A folder that is not there restores nothing, which the last line says.
TEST(PlanArguments, JoinsTheWordsIntoOneFolderAndSaysWhenNothingWouldBeRestored) {
  test_support::TempDir dir;
  fs::create_directories(dir / "root/tmpdb");
  fs::create_directories(dir / "with  two blanks");
  const std::map<std::string, std::string> env = {{"VESK_STAGING_ROOT", dir / "root/"},
                                                  {"VESK_INSTANCES", dir / "instances"}};
  struct Case {
    std::vector<std::string> words;
    std::string last_line;
  };
  const std::vector<Case> cases = {
      {{dir / "with", "", "two", "blanks"},
       "summary: no route would run: the run would restore nothing"},
      {{dir / "not", "there"},
       "summary: the data folder " + dir / "not there/" +
           " does not exist: the run would restore nothing"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"plan"};
    args.insert(args.end(), c.words.begin(), c.words.end());
    const test_support::RunResult plan =
        test_support::RunProgram(test_support::VeskdbBinary(), args, env);
    EXPECT_EQ(plan.exit_code, 0) << plan.err;
    const std::vector<std::string> lines = SplitLines(plan.out);
    ASSERT_FALSE(lines.empty()) << plan.err;
    EXPECT_EQ(lines.back(), c.last_line) << plan.out;
  }
}

// The name becomes part of the test's name, so it must be unique and hold just letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Worlds, PlanTest, testing::ValuesIn(Worlds()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace vesk::proof
