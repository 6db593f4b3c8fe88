// Adding rows through an updatable recordset, one AddNew / field assignments / Update per
// row in one transaction, against a plain SQLite program that binds the same values to one
// prepared INSERT. The ratio of the two is the cost of the object model and the server's
// conversions.

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "dataaccess/sqlserver/server/server.h"
#include "dataaccess/sqlserver/server/session.h"
#include "dataaccess/sqlserver/storage/catalog.h"

namespace {

constexpr int kRows = 200000;

// Owns the on-disk files behind the benchmarks: an instance, a Vesk database with an empty display
// table, and later the plain SQLite file. The session is local to the constructor, so it is
// destroyed before a benchmark opens its own connection.
struct World {
  World() {
    folder = std::filesystem::temp_directory_path() / ("vesk-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    vesk::sqlserver::CreateInstance((folder / "instances").string(), "Q");
    vesk::sqlserver::Session session;
    session.Open({(folder / "instances" / "Q").string(), ".\\Q", "", ""});
    session.Execute("CREATE DATABASE Vesk ON (NAME = Vesk, FILENAME = '" +
                    (folder / "Vesk.mdf").string() + "')");
    session.Execute(
        "USE Vesk; CREATE TABLE display (id int PRIMARY KEY, name nvarchar(50), price money, "
        "shown datetime, flag bit, note nvarchar(200), ts timestamp)");
  }
  ~World() { std::filesystem::remove_all(folder); }
  std::filesystem::path folder;
};

// Builds the folder and database on the first call, which each benchmark makes ahead of its timed
// loop, and destroys them at normal program exit.
World& TheWorld() {
  static World world;
  return world;
}

void RecordsetRowCopy(benchmark::State& state) {
  vesk::sqlserver::ServerOptions options;
  options.instances_folder = (TheWorld().folder / "instances").string();
  auto connection = vesk::sqlserver::CreateConnection(options);
  connection->Open("Provider=MSOLEDBSQL;Server=.\\Q;Database=Vesk;Trusted_Connection=Yes;");
  // Built once outside the loop because operator[] takes a const std::string&, so literals would
  // construct a temporary for each field of each row. ts is left out since SQL Server fills a
  // timestamp column itself.
  const std::string names[] = {"id", "name", "price", "shown", "flag", "note"};
  const vesk::Date shown = vesk::Date::FromParts(2009, 7, 14, 16, 30);
  for (auto _ : state) {
    connection->BeginTrans();
    // Each iteration inserts ids from 0 again, so the old rows must go first or the primary key
    // would reject the new ones. The truncation counts in the measured time.
    connection->Execute("TRUNCATE TABLE display");
    auto rs = connection->CreateRecordset();
    rs->Open("SELECT * FROM display", vesk::ado::adOpenKeyset, vesk::ado::adLockPessimistic);
    for (int i = 0; i < kRows; ++i) {
      rs->AddNew();
      auto& f = rs->Fields();
      f[names[0]].SetValue(vesk::Variant::Long(i));
      f[names[1]].SetValue(vesk::Variant::Text("name " + std::to_string(i)));
      f[names[2]].SetValue(vesk::Variant::Money(vesk::Currency{i * 100LL}));
      f[names[3]].SetValue(vesk::Variant::DateTime(shown));
      f[names[4]].SetValue(vesk::Variant::Boolean(i % 2 == 0));
      f[names[5]].SetValue(vesk::Variant::Text("some note text here"));
      rs->Update();
    }
    rs->Close();
    connection->CommitTrans();
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

void PlainSqliteInsert(benchmark::State& state) {
  const std::string path = (TheWorld().folder / "plain.db").string();
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  // In SQLite, INT PRIMARY KEY is not an alias of the rowid as INTEGER PRIMARY KEY is, so each
  // insert also maintains a separate unique index.
  sqlite3_exec(db,
               "CREATE TABLE IF NOT EXISTS display (id INT PRIMARY KEY NOT NULL, name TEXT "
               "COLLATE NOCASE, price INT, shown TEXT, flag INT, note TEXT COLLATE NOCASE, ts "
               "BLOB NOT NULL)",
               nullptr, nullptr, nullptr);
  for (auto _ : state) {
    sqlite3_exec(db, "BEGIN; DELETE FROM display;", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO display VALUES (?, ?, ?, ?, ?, ?, ?)", -1, &insert,
                       nullptr);
    for (int i = 0; i < kRows; ++i) {
      const std::string name = "name " + std::to_string(i);
      // Holds the low 16 bits of i, high byte first: row 300 ends in 1, 44. Row 65536 repeats row
      // 0, which the column accepts because it has no unique constraint.
      unsigned char ts[8] = {
          0, 0, 0, 0, 0, 0, static_cast<unsigned char>(i >> 8), static_cast<unsigned char>(i)};
      sqlite3_bind_int(insert, 1, i);
      // SQLITE_STATIC makes SQLite keep the pointer instead of copying, so name and ts must stay
      // alive until sqlite3_step has run.
      sqlite3_bind_text(insert, 2, name.c_str(), -1, SQLITE_STATIC);
      sqlite3_bind_int64(insert, 3, i * 100LL);
      sqlite3_bind_text(insert, 4, "2009-07-14 16:30:00", -1, SQLITE_STATIC);
      sqlite3_bind_int(insert, 5, i % 2 == 0);
      sqlite3_bind_text(insert, 6, "some note text here", -1, SQLITE_STATIC);
      sqlite3_bind_blob(insert, 7, ts, 8, SQLITE_STATIC);
      sqlite3_step(insert);
      // A stepped statement must be reset before new values can be bound to it.
      sqlite3_reset(insert);
    }
    // Must come before sqlite3_close, which refuses to close a connection that still has
    // unfinalized statements.
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  }
  sqlite3_close(db);
  state.SetItemsProcessed(state.iterations() * kRows);
}

BENCHMARK(RecordsetRowCopy)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(PlainSqliteInsert)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
