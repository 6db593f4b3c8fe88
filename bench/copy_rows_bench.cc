// Copies a "display" table of a Jet stand-in backup into the SQL Server stand-in with
// CopyRowsBySourceFields, the way the Jet backup route does (one transaction, TRUNCATE,
// a keyset recordset, one AddNew/Update per row), and compares it with a plain SQLite
// program that reads the same rows and inserts them with one prepared statement in one
// transaction. Each copy runs in a child process so that its peak memory is its own.
//
//   bench_copy_rows [ROWS ...]      default: 100000 1000000
//
// Prints one line per size: wall and CPU seconds of both, their ratios, and the peak
// resident memory of both children.

#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "dataaccess/ado.h"
#include "dataaccess/dao.h"
#include "dataaccess/jet/engine.h"
#include "dataaccess/sqlserver/server/server.h"
#include "dataaccess/sqlserver/storage/catalog.h"
#include "platform/error.h"
#include "routes/jet_to_sql/copy_rows.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kJetTable =
    "CREATE TABLE display (id LONG PRIMARY KEY, caption TEXT(50), shown YESNO, "
    "amount CURRENCY, changed DATETIME, note MEMO)";
constexpr const char* kSqlTable =
    "CREATE TABLE display (id int NOT NULL PRIMARY KEY, caption nvarchar(50), shown bit, "
    "amount money, changed datetime, note nvarchar(max))";

struct World {
  fs::path dir;
  std::string backup;  // the Jet stand-in file, below a read-only staging folder
  std::string data;    // the data folder, holding Vesk.mdf
  std::string plain;   // the plain program's target
  vesk::sqlserver::ServerOptions server;

  std::string DataConnection() const {
    return "Provider=MSOLEDBSQL;Server=.\\QUIRNA;AttachDBFilename=" + data +
           "Vesk.mdf;Database=Vesk;Trusted_Connection=Yes;DataTypeCompatibility=80;";
  }
};

// A backup with `rows` rows, made by doubling one row, then cut to size.
void MakeBackup(const World& w, long rows) {
  vesk::jet::CreateDatabase(w.backup, "");
  auto engine = vesk::jet::CreateEngine();
  auto db = engine->OpenDatabase(w.backup, "uid=Admin;pwd=");
  db->Execute(kJetTable);
  db->Execute(
      "INSERT INTO display VALUES (1, 'caption 1', TRUE, 12.3456, #2009-07-14 16:30:00#, "
      "'a note that is a little longer than the caption, as notes are')");
  for (long have = 1; have < rows; have *= 2) {
    const std::string n = std::to_string(have);
    db->Execute("INSERT INTO display SELECT id + " + n + " AS id, 'caption ' & (id + " + n +
                ") AS caption, NOT shown AS shown, amount + 1 AS amount, changed + 1 AS changed, "
                "note FROM display");
  }
  db->Execute("DELETE * FROM display WHERE id > " + std::to_string(rows));
  db->Close();
}

void MakeSqlServerDatabase(const World& w) {
  vesk::sqlserver::CreateInstance(w.server.instances_folder, "QUIRNA");
  auto master = vesk::sqlserver::CreateConnection(w.server);
  master->Open("Provider=MSOLEDBSQL;Server=.\\QUIRNA;Database=master;Trusted_Connection=Yes;");
  master->Execute("CREATE DATABASE [Vesk] ON (NAME=Vesk, FILENAME=N'" + w.data +
                  "Vesk.mdf') LOG ON (NAME=Vesk_log, FILENAME=N'" + w.data + "Vesk_log.ldf')");
  master->Close();
  auto data = vesk::sqlserver::CreateConnection(w.server);
  data->Open(w.DataConnection());
  data->Execute(kSqlTable);
  data->Close();
}

// The route's refill of "display".
void CopyThroughTheRoute(const World& w) {
  vesk::jet::EngineOptions options;
  options.read_only_folders = {fs::path(w.backup).parent_path().string()};
  auto engine = vesk::jet::CreateEngine(options);
  auto backup = engine->OpenDatabase(w.backup, "uid=Admin;pwd=");
  auto connection = vesk::sqlserver::CreateConnection(w.server);
  connection->SetCommandTimeout(120);
  connection->Open(w.DataConnection());
  connection->BeginTrans();
  connection->Execute("TRUNCATE TABLE display");
  auto target = connection->CreateRecordset();
  target->Open("SELECT * FROM display", vesk::ado::adOpenKeyset, vesk::ado::adLockPessimistic);
  auto source = backup->OpenRecordset("SELECT * FROM display");
  vesk::routes::CopyRowsBySourceFields(*source, *target);
  source->Close();
  target->Close();
  connection->CommitTrans();
  connection->Close();
  backup->Close();
}

void Check(int rc, sqlite3* db, const char* what) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    throw std::runtime_error(std::string(what) + ": " + sqlite3_errmsg(db));
  }
}

// The plain program: the same rows, read with SQLite from the same file, inserted with
// one prepared statement in one transaction into the same SQLite table the server makes.
void CopyPlainly(const World& w) {
  sqlite3* out = nullptr;
  Check(sqlite3_open(w.plain.c_str(), &out), out, "open");
  Check(sqlite3_exec(out,
                     "PRAGMA journal_mode=DELETE;"
                     // The table as the server keeps it: the key is an index of its own.
                     "CREATE TABLE IF NOT EXISTS display (id int NOT NULL, "
                     "caption nvarchar(50) COLLATE NOCASE, shown bit, amount money, "
                     "changed datetime, note nvarchar(-1) COLLATE NOCASE, PRIMARY KEY (id));"
                     "DELETE FROM display;",
                     nullptr, nullptr, nullptr),
        out, "create");
  const std::string uri = "file:" + w.backup + "?mode=ro&immutable=1";
  Check(sqlite3_exec(out, ("ATTACH " + std::string("'") + uri + "' AS src").c_str(), nullptr,
                     nullptr, nullptr),
        out, "attach");
  sqlite3_stmt* read = nullptr;
  sqlite3_stmt* insert = nullptr;
  Check(sqlite3_prepare_v2(out, "SELECT id, caption, shown, amount, changed, note FROM src.display",
                           -1, &read, nullptr),
        out, "prepare select");
  Check(sqlite3_prepare_v2(out, "INSERT INTO display VALUES (?1, ?2, ?3, ?4, ?5, ?6)", -1, &insert,
                           nullptr),
        out, "prepare insert");
  Check(sqlite3_exec(out, "BEGIN", nullptr, nullptr, nullptr), out, "begin");
  while (sqlite3_step(read) == SQLITE_ROW) {
    for (int i = 0; i < 6; ++i) sqlite3_bind_value(insert, i + 1, sqlite3_column_value(read, i));
    Check(sqlite3_step(insert), out, "insert");
    sqlite3_reset(insert);
  }
  Check(sqlite3_exec(out, "COMMIT", nullptr, nullptr, nullptr), out, "commit");
  sqlite3_finalize(read);
  sqlite3_finalize(insert);
  sqlite3_close(out);
}

// The rows each copy left behind, read after the timing.
long RowsInSqlServer(const World& w) {
  auto connection = vesk::sqlserver::CreateConnection(w.server);
  connection->Open(w.DataConnection());
  auto rs = connection->CreateRecordset();
  rs->Open("SELECT id FROM display", vesk::ado::adOpenStatic, vesk::ado::adLockReadOnly);
  const long count = rs->RecordCount();
  rs->Close();
  connection->Close();
  return count;
}

long RowsInPlainTarget(const World& w) {
  sqlite3* db = nullptr;
  Check(sqlite3_open(w.plain.c_str(), &db), db, "open");
  sqlite3_stmt* count = nullptr;
  Check(sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM display", -1, &count, nullptr), db, "count");
  Check(sqlite3_step(count), db, "count");
  const long n = static_cast<long>(sqlite3_column_int64(count, 0));
  sqlite3_finalize(count);
  sqlite3_close(db);
  return n;
}

struct Measure {
  double seconds = 0;      // wall time
  double cpu_seconds = 0;  // user + system: steadier than the wall time on a busy machine
  long peak_kib = 0;
};

double Seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; }

// Runs `work` in a child process: its time and its own peak resident memory.
Measure InChild(const std::function<void()>& work) {
  const auto start = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    try {
      work();
      _exit(0);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "failed: %s\n", e.what());
      _exit(1);
    }
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("child failed");
  return {std::chrono::duration<double>(Clock::now() - start).count(),
          Seconds(usage.ru_utime) + Seconds(usage.ru_stime), usage.ru_maxrss};
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<long> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::atol(argv[i]));
  if (sizes.empty()) sizes = {100000, 1000000};

  std::printf("%10s %9s %9s %7s %11s %11s %9s %14s %14s\n", "rows", "route s", "plain s", "ratio",
              "route cpu s", "plain cpu s", "cpu ratio", "route peak MiB", "plain peak MiB");
  for (const long rows : sizes) {
    std::string pattern = (fs::temp_directory_path() / "vesk-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return 1;
    World w;
    w.dir = pattern;
    fs::create_directories(w.dir / "root/tmpdb");
    fs::create_directories(w.dir / "data");
    fs::create_directories(w.dir / "instances");
    w.backup = (w.dir / "root/tmpdb/Vesk.mdb").string();
    w.data = (w.dir / "data").string() + "/";
    w.plain = (w.dir / "plain.db").string();
    w.server.instances_folder = (w.dir / "instances").string();
    try {
      MakeBackup(w, rows);
      MakeSqlServerDatabase(w);
      const Measure route = InChild([&] { CopyThroughTheRoute(w); });
      const Measure plain = InChild([&] { CopyPlainly(w); });
      if (RowsInSqlServer(w) != rows || RowsInPlainTarget(w) != rows) {
        throw std::runtime_error("a copy did not arrive whole");
      }
      std::printf("%10ld %9.2f %9.2f %7.2f %11.2f %11.2f %9.2f %14.1f %14.1f\n", rows,
                  route.seconds, plain.seconds, route.seconds / plain.seconds, route.cpu_seconds,
                  plain.cpu_seconds, route.cpu_seconds / plain.cpu_seconds, route.peak_kib / 1024.0,
                  plain.peak_kib / 1024.0);
      std::fflush(stdout);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%ld rows: %s\n", rows, e.what());
      fs::remove_all(w.dir);
      return 1;
    }
    fs::remove_all(w.dir);
  }
  return 0;
}
