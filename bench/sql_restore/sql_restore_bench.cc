// The SQL Server backup route on a backup holding one table of a million rows, against
// what plain SQLite and the file system do with the same data:
//   - the side-table copy (CopySideTables) against one ATTACH + INSERT ... SELECT between
//     two plain SQLite files of the same shape;
//   - the restore statement against copying the backup file;
//   - the whole route as a user runs it (the vesk-restore binary), for the record.
//
// The world is built once, in a temporary folder, with veskdb and the stand-in's own
// object model; each iteration repeats an idempotent step on it.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "dataaccess/sqlserver/server/server.h"
#include "routes/sql_restore/copy_side_tables.h"
#include "routes/sql_restore/sql_text.h"

namespace {

namespace fs = std::filesystem;
using vesk::routes::sql_text::RestoreStatement;

constexpr int kRows = 1'000'000;

// Nothing in these benchmarks catches the exception, so a failed step ends the program instead of
// leaving a time for work that was not done.
void Check(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error(what);
}

// Runs a built binary with the world's environment; no shell.
void Run(const std::vector<std::string>& argv) {
  const pid_t pid = fork();
  Check(pid >= 0, "fork failed");
  if (pid == 0) {
    // The pointers refer to the strings in argv, which stay alive until execv replaces the
    // process. execv needs the closing null and does not search PATH, so argv[0] must be a path to
    // the binary.
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    // Reached only when execv fails. _exit skips the exit handlers and stdio buffers inherited
    // from the parent, so neither the world's destructor nor pending output runs twice; 127 then
    // fails the parent's check.
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A child killed by a signal has no exit status, so WIFEXITED is tested before the status is
  // read.
  Check(WIFEXITED(status) && WEXITSTATUS(status) == 0, argv[0] + " failed");
}

void Exec(sqlite3* db, const std::string& sql) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    // The text is copied before sqlite3_free releases SQLite's buffer.
    const std::string text = message ? message : "?";
    sqlite3_free(message);
    throw std::runtime_error(sql + ": " + text);
  }
}

// The temporary world that the benchmarks share. The first call of Get builds it, and every
// benchmark makes that call before its timed loop, so filling the tables is in no result. The
// destructor removes the folder at program exit.
class World {
 public:
  static World& Get() {
    static World world;
    return world;
  }

  // The trailing slash is part of the value: callers append a file name directly, as in data() +
  // "Vesk.mdf".
  std::string data() const { return (root_ / "data/").string(); }
  std::string bak() const { return (root_ / "stage/tmpdb/Vesk.bak").string(); }
  std::string stage() const { return (root_ / "stage/").string(); }
  std::string plain_live() const { return (root_ / "plain/live.sqlite").string(); }
  std::string plain_side() const { return (root_ / "plain/side.sqlite").string(); }
  vesk::sqlserver::ServerOptions options() const {
    vesk::sqlserver::ServerOptions o;
    o.instances_folder = (root_ / "instances").string();
    return o;
  }

  // A connection through the route's own strings.
  std::unique_ptr<vesk::ado::Connection> Connect(bool master) const {
    // With master true the connection opens the server's master database; otherwise it attaches
    // Vesk.mdf from the data folder as Vesk, the file the constructor creates. The connection
    // comes back open, and the benchmarks close it themselves.
    auto c = vesk::sqlserver::CreateConnection(options());
    c->SetConnectionString(master
                               ? "Provider=MSOLEDBSQL;Server=.\\QUIRNA;Database=master;"
                                 "Trusted_Connection=Yes;DataTypeCompatibility=80;"
                               : "Provider=MSOLEDBSQL;Server=.\\QUIRNA;AttachDBFilename=" + data() +
                                     "Vesk.mdf;Database=Vesk;Trusted_Connection=Yes;"
                                     "DataTypeCompatibility=80;");
    c->SetCommandTimeout(120);
    c->Open();
    return c;
  }

  // VESK_BENCH_KEEP=1 keeps the world for a look with veskdb or a profiler.
  ~World() {
    if (const char* keep = getenv("VESK_BENCH_KEEP"); keep != nullptr && *keep == '1') {
      std::fprintf(stderr, "world kept in %s\n", root_.c_str());
      return;
    }
    fs::remove_all(root_);
  }

 private:
  World() {
    std::string pattern = (fs::temp_directory_path() / "vesk-bench-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's in place, so the pattern must be a modifiable
    // string, and root_ is taken from it only afterwards.
    Check(mkdtemp(pattern.data()) != nullptr, "mkdtemp failed");
    root_ = pattern;
    for (const char* d : {"data", "stage/tmpdb", "source", "plain"}) {
      fs::create_directories(root_ / d);
    }
    // These settings must come before the first Run, because child processes inherit them.
    // VESK_INSTANCES names the same folder as options(), so veskdb and the connections opened in
    // this process work on one instance.
    setenv("VESK_INSTANCES", (root_ / "instances").c_str(), 1);
    setenv("VESK_STAGING_ROOT", stage().c_str(), 1);
    setenv("VESK_OLEDB_PROVIDERS", "MSOLEDBSQL,sqloledb", 1);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");

    Run({VESKDB_BINARY, "sql", "instance-create", "QUIRNA"});

    // The logical names are Vesk and Vesk_log here too, as in the two databases below; only the
    // database name and the files differ.
    Sql("master", std::string("CREATE DATABASE [Source] ON (NAME = N'Vesk', FILENAME = N'") +
                      (root_ / "source/Source.mdf").string() +
                      "') LOG ON (NAME = N'Vesk_log', FILENAME = N'" +
                      (root_ / "source/Source_log.ldf").string() + "')");
    for (const char* name : {"Vesk", "Veskback"}) {
      Sql("master", std::string("CREATE DATABASE [") + name +
                        "] ON (NAME = N'Vesk', FILENAME = N'" + data() + name +
                        ".mdf') LOG ON (NAME = N'Vesk_log', FILENAME = N'" + data() + name +
                        "_log.ldf')");
    }
    // One text creates the table in Source and in Vesk, so their columns cannot drift apart.
    // Veskback gets no table here.
    const std::string table =
        "CREATE TABLE [orders] ([id] int NOT NULL PRIMARY KEY, [customer] nvarchar(50) NULL, "
        "[amount] money NULL, [placed] datetime NULL, [note] nvarchar(200) NULL)";
    Sql("Source", table);
    Sql("Vesk", table);
    FillSource();
    // The backup has to follow FillSource, or it would hold an empty table.
    Sql("master", "BACKUP DATABASE [Source] TO DISK = N'" + bak() + "'");
    MakePlainFiles();
  }

  void Sql(const std::string& database, const std::string& query) {
    // The query travels as a single argument and no shell reads it, so its quotes and brackets
    // need no escaping.
    Run({VESKDB_BINARY, "sql", "-d", database, "-Q", query});
  }

  // A million rows through the stand-in's keyset recordset, in one transaction.
  void FillSource() {
    auto c = vesk::sqlserver::CreateConnection(options());
    c->SetConnectionString(
        "Provider=MSOLEDBSQL;Server=.\\QUIRNA;Database=Source;Trusted_Connection=Yes;");
    c->Open();
    c->BeginTrans();
    auto rs = c->CreateRecordset();
    rs->Open("SELECT * FROM [orders]", vesk::ado::adOpenKeyset, vesk::ado::adLockPessimistic);
    for (int i = 1; i <= kRows; ++i) {
      rs->AddNew();
      auto& f = rs->Fields();
      f["id"].SetValue(vesk::Variant::Long(i));
      f["customer"].SetValue(vesk::Variant::Text("customer " + std::to_string(i % 5000)));
      f["amount"].SetValue(vesk::Variant::Money({i * 125LL}));
      // Days stop at 28, so every month gives a valid date. Row 100 becomes 2020-05-17 04:40: 100
      // % 5 = 0, 100 % 12 = 4, 100 % 28 = 16, 100 % 24 = 4 and 100 % 60 = 40. MakePlainFiles
      // repeats these formulas, so change both together.
      f["placed"].SetValue(vesk::Variant::DateTime(
          vesk::Date::FromParts(2020 + i % 5, 1 + i % 12, 1 + i % 28, i % 24, i % 60)));
      // Only multiples of 3 get a note: 333,333 rows have text and 666,667 have NULL.
      f["note"].SetValue(
          i % 3 ? vesk::Variant::Null()
                : vesk::Variant::Text("a note of some forty characters, #" + std::to_string(i)));
      rs->Update();
    }
    rs->Close();
    c->CommitTrans();
    c->Close();
  }

  // The same rows in two plain SQLite files, for the baseline.
  void MakePlainFiles() {
    // In SQLite an INTEGER PRIMARY KEY is the rowid itself, so this table has no separate key
    // index to maintain.
    const char* schema =
        "CREATE TABLE orders (id INTEGER NOT NULL PRIMARY KEY, customer TEXT, amount INTEGER, "
        "placed TEXT, note TEXT)";
    // Both files get the table, but only the side file gets rows; the live one stays empty until
    // the plain copy first runs.
    for (const std::string& path : {plain_side(), plain_live()}) {
      sqlite3* db = nullptr;
      Check(sqlite3_open(path.c_str(), &db) == SQLITE_OK, "cannot create " + path);
      Exec(db, schema);
      sqlite3_close(db);
    }
    sqlite3* db = nullptr;
    Check(sqlite3_open(plain_side().c_str(), &db) == SQLITE_OK, "cannot open side");
    // Without one enclosing transaction, each insert would be committed on its own.
    Exec(db, "BEGIN");
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO orders VALUES (?, ?, ?, ?, ?)", -1, &insert, nullptr);
    for (int i = 1; i <= kRows; ++i) {
      const std::string customer = "customer " + std::to_string(i % 5000);
      const std::string note = "a note of some forty characters, #" + std::to_string(i);
      char placed[32];
      std::snprintf(placed, sizeof placed, "%04d-%02d-%02d %02d:%02d:00", 2020 + i % 5, 1 + i % 12,
                    1 + i % 28, i % 24, i % 60);
      sqlite3_bind_int(insert, 1, i);
      // SQLITE_TRANSIENT makes SQLite take its own copy, so the binding does not depend on buffers
      // that end with this pass of the loop.
      sqlite3_bind_text(insert, 2, customer.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int64(insert, 3, i * 125LL);
      sqlite3_bind_text(insert, 4, placed, -1, SQLITE_TRANSIENT);
      if (i % 3) {
        // sqlite3_reset keeps old bindings, so the null must be bound explicitly: row 4 would
        // otherwise carry the note of row 3.
        sqlite3_bind_null(insert, 5);
      } else {
        sqlite3_bind_text(insert, 5, note.c_str(), -1, SQLITE_TRANSIENT);
      }
      Check(sqlite3_step(insert) == SQLITE_DONE, "insert failed");
      sqlite3_reset(insert);
    }
    // sqlite3_close refuses to close a connection that still has an unfinalized statement.
    sqlite3_finalize(insert);
    Exec(db, "COMMIT");
    sqlite3_close(db);
  }

  fs::path root_;
};

void BM_Restore_Route(benchmark::State& state) {
  World& w = World::Get();
  auto master = w.Connect(true);
  // The connection is opened beforehand, so the time covers building and executing the statement,
  // not connecting.
  for (auto _ : state) master->Execute(RestoreStatement(w.bak(), w.data()));
  master->Close();
  state.counters["bytes"] = static_cast<double>(fs::file_size(w.bak()));
}

void BM_Restore_FileCopy(benchmark::State& state) {
  World& w = World::Get();
  const std::string target = w.data() + "copy.bak";
  for (auto _ : state) {
    // From the second iteration on the target already exists, and without overwrite_existing
    // copy_file would throw.
    fs::copy_file(w.bak(), target, fs::copy_options::overwrite_existing);
  }
  fs::remove(target);
}

// The same copy made durable as the restore makes its files: flushed, then the folder.
void BM_Restore_FileCopyDurable(benchmark::State& state) {
  World& w = World::Get();
  const std::string target = w.data() + "copy.bak";
  for (auto _ : state) {
    fs::copy_file(w.bak(), target, fs::copy_options::overwrite_existing);
    // Flushing the file secures its contents, flushing the folder its directory entry. A folder
    // can only be opened for reading, and fsync accepts such a descriptor.
    for (const std::string& path : {target, w.data()}) {
      const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
      Check(fd >= 0 && fsync(fd) == 0, "fsync failed");
      close(fd);
    }
  }
  fs::remove(target);
}

void BM_SideCopy_Route(benchmark::State& state) {
  World& w = World::Get();
  auto master = w.Connect(true);
  // Restoring here, untimed, lets this benchmark run alone under a filter, without relying on
  // BM_Restore_Route having gone first.
  master->Execute(RestoreStatement(w.bak(), w.data()));
  auto data = w.Connect(false);
  for (auto _ : state) vesk::routes::CopySideTables(*master, *data);
  data->Close();
  master->Close();
  state.counters["rows"] = kRows;
}

void BM_SideCopy_PlainSqlite(benchmark::State& state) {
  World& w = World::Get();
  for (auto _ : state) {
    sqlite3* db = nullptr;
    Check(sqlite3_open(w.plain_live().c_str(), &db) == SQLITE_OK, "cannot open live");
    Exec(db, "ATTACH DATABASE '" + w.plain_side() + "' AS side");
    Exec(db, "BEGIN");
    // The ids are the same in every iteration, so the insert would break the primary key if the
    // old rows stayed. The first iteration finds the table empty; later ones delete a million
    // rows.
    Exec(db, "DELETE FROM orders");
    Exec(db,
         "INSERT INTO orders (id, customer, amount, placed, note) "
         "SELECT id, customer, amount, placed, note FROM side.orders");
    Exec(db, "COMMIT");
    sqlite3_close(db);
  }
  state.counters["rows"] = kRows;
}

void BM_WholeRoute_Binary(benchmark::State& state) {
  World& w = World::Get();
  // The time includes starting the process and waiting for its exit. The binary inherits the
  // world's environment, with the staging root that holds the backup.
  for (auto _ : state) Run({VESK_RESTORE_BINARY, w.data()});
}

// A fixed count keeps the library from choosing its own number of repeats for these long steps.
constexpr int kIterations = 3;
BENCHMARK(BM_Restore_Route)->Iterations(kIterations)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Restore_FileCopy)
    ->Iterations(kIterations)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Restore_FileCopyDurable)
    ->Iterations(kIterations)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_SideCopy_Route)->Iterations(kIterations)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SideCopy_PlainSqlite)
    ->Iterations(kIterations)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
// Real time matters most here: the work happens in a child process, whose CPU time the benchmark's
// own process does not count.
BENCHMARK(BM_WholeRoute_Binary)
    ->Iterations(kIterations)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
