// The Jet stand-in engine against plain SQLite on the same files:
//   Refill*  one table emptied and refilled in a live file from a staged backup: the
//            engine's DELETE * FROM + INSERT INTO t IN 'live' SELECT ... in one workspace
//            transaction, against one SQLite connection doing ATTACH, DELETE and
//            INSERT ... SELECT in one transaction;
//   Read*    every value of every row read through a recordset by field name, against
//            sqlite3_step and sqlite3_column_* on a prepared SELECT;
//   Snapshot the private copy a restore run takes of a staged file before it reads it,
//            against a plain copy of the same file (std::filesystem::copy_file).
// Rows: VESK_BENCH_ROWS (default 200000).

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "dataaccess/jet/engine.h"
#include "env/snapshot.h"

namespace {

using namespace vesk;

// Same order as the CREATE TABLE in Files. RefillEngine names no target columns, so there this
// SELECT list alone says what goes in.
constexpr const char* kColumns = "id, name, amount, day, flag, note";

// The folder name is fixed, so the constructor first clears what an earlier run left behind. Only
// the backup gets rows; live starts empty and is filled by the refill benchmarks.
struct Files {
  std::filesystem::path dir;
  std::string live;
  std::string backup;
  long rows = 0;

  Files() {
    const char* env = std::getenv("VESK_BENCH_ROWS");
    // atol gives 0 for text that is not a number, which leaves the tables empty.
    rows = env != nullptr ? std::atol(env) : 200000;
    dir = std::filesystem::temp_directory_path() / "vesk-jet-bench";
    std::filesystem::remove_all(dir);
    // The backup gets a folder of its own because RefillEngine declares that whole folder
    // read-only, while live.mdb beside it has to stay writable.
    std::filesystem::create_directories(dir / "staging");
    live = (dir / "live.mdb").string();
    backup = (dir / "staging" / "backup.mdb").string();
    const char* table =
        "CREATE TABLE display (id LONG PRIMARY KEY, name TEXT(50), amount CURRENCY, "
        "day DATETIME, flag YESNO, note MEMO)";
    // The engine creates both files and their table; plain SQLite only adds rows to a file that
    // already has the engine's layout.
    for (const std::string& path : {live, backup}) {
      jet::CreateDatabase(path, "");
      jet::CreateEngine()->OpenDatabase(path, "")->Execute(table);
    }
    // Filled with plain SQLite: this is setup, not what is measured.
    sqlite3* db = nullptr;
    sqlite3_open(backup.c_str(), &db);
    // Without one surrounding transaction each INSERT would commit on its own, and the setup would
    // take far longer.
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO display VALUES (?1, ?2, ?3, ?4, ?5, ?6)", -1, &insert,
                       nullptr);
    // Ids run from 0 to rows - 1. Row 3 is "name 3" with amount 375 and flag 1.
    for (long i = 0; i < rows; ++i) {
      const std::string name = "name " + std::to_string(i);
      sqlite3_bind_int64(insert, 1, i);
      // SQLite must copy this text, since `name` dies at the end of the pass. The literals below
      // outlive the statement and can be bound as SQLITE_STATIC.
      sqlite3_bind_text(insert, 2, name.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int64(insert, 3, i * 125);
      sqlite3_bind_text(insert, 4, "2009-07-14 16:30:00", -1, SQLITE_STATIC);
      sqlite3_bind_int(insert, 5, static_cast<int>(i % 2));
      sqlite3_bind_text(insert, 6, "a note of some length, as notes have", -1, SQLITE_STATIC);
      sqlite3_step(insert);
      // A statement that has been stepped refuses new bindings until it is reset.
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }
  ~Files() { std::filesystem::remove_all(dir); }
};

// Built on the first call and shared by the benchmarks, which call it before their timed loops, so
// the setup is not measured. The folder goes away when the static is destroyed at exit.
Files& TheFiles() {
  static Files files;
  return files;
}

void RefillEngine(benchmark::State& state) {
  Files& f = TheFiles();
  jet::EngineOptions options;
  options.read_only_folders = {(f.dir / "staging").string()};
  auto engine = jet::CreateEngine(options);
  auto live = engine->OpenDatabase(f.live, "");
  auto backup = engine->OpenDatabase(f.backup, "");
  const std::string insert =
      " INSERT INTO display IN '" + f.live + "' SELECT " + kColumns + " FROM display";
  for (auto _ : state) {
    // The DELETE has to come before the INSERT, or the backup's ids would collide with the rows of
    // the previous pass. After the commit live again holds f.rows rows, ready for the next pass.
    live->BeginTrans();
    live->Execute("DELETE * FROM display");
    backup->Execute(insert);
    live->CommitTrans();
  }
  state.SetItemsProcessed(state.iterations() * f.rows);
}

void RefillPlain(benchmark::State& state) {
  Files& f = TheFiles();
  sqlite3* db = nullptr;
  sqlite3_open(":memory:", &db);
  sqlite3_exec(db, ("ATTACH '" + f.live + "' AS live").c_str(), nullptr, nullptr, nullptr);
  sqlite3_exec(db, ("ATTACH 'file:" + f.backup + "?mode=ro&immutable=1' AS backup").c_str(),
               nullptr, nullptr, nullptr);
  const std::string sql =
      std::string("BEGIN; DELETE FROM live.display; INSERT INTO live.display (") + kColumns +
      ") SELECT " + kColumns + " FROM backup.display; COMMIT";
  for (auto _ : state) {
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
      // Ends the loop with SQLite's message as the benchmark's error; the code after the loop
      // still runs and closes the connection.
      state.SkipWithError(sqlite3_errmsg(db));
    }
  }
  sqlite3_close(db);
  state.SetItemsProcessed(state.iterations() * f.rows);
}

void SnapshotStaged(benchmark::State& state) {
  Files& f = TheFiles();
  const std::string beside = (f.dir / "backup.mdb").string();
  // The result is a temporary, so its destruction falls inside the timed pass too.
  for (auto _ : state) benchmark::DoNotOptimize(env::TakeSnapshot(f.backup, beside));
  state.SetBytesProcessed(state.iterations() *
                          static_cast<std::int64_t>(std::filesystem::file_size(f.backup)));
}

void SnapshotPlainCopy(benchmark::State& state) {
  Files& f = TheFiles();
  const auto copy = f.dir / "copy.mdb";
  for (auto _ : state) {
    std::filesystem::copy_file(f.backup, copy, std::filesystem::copy_options::overwrite_existing);
    // Removing the copy is timed as well, and makes each pass create a new file instead of
    // overwriting the last one.
    std::filesystem::remove(copy);
  }
  state.SetBytesProcessed(state.iterations() *
                          static_cast<std::int64_t>(std::filesystem::file_size(f.backup)));
}

void ReadEngine(benchmark::State& state) {
  Files& f = TheFiles();
  auto engine = jet::CreateEngine();
  auto db = engine->OpenDatabase(f.backup, "");
  const char* names[] = {"id", "name", "amount", "day", "flag", "note"};
  for (auto _ : state) {
    // Opened anew for each pass, so the cost of starting the query is part of the time. ReadPlain
    // prepares its statement inside the loop for the same work.
    auto rs = db->OpenRecordset("SELECT * FROM display");
    while (!rs->Eof()) {
      for (const char* name : names) benchmark::DoNotOptimize(rs->Fields()[name].Value());
      rs->MoveNext();
    }
  }
  state.SetItemsProcessed(state.iterations() * f.rows);
}

void ReadPlain(benchmark::State& state) {
  Files& f = TheFiles();
  sqlite3* db = nullptr;
  sqlite3_open(f.backup.c_str(), &db);
  for (auto _ : state) {
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "SELECT * FROM display", -1, &stmt, nullptr);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      benchmark::DoNotOptimize(sqlite3_column_int64(stmt, 0));
      // Copied into a string because SQLite's pointer is only good until the next step. Building
      // it from a null pointer would be invalid; Files binds a value to each column, so no text
      // here is NULL.
      benchmark::DoNotOptimize(
          std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1))));
      benchmark::DoNotOptimize(sqlite3_column_int64(stmt, 2));
      benchmark::DoNotOptimize(
          std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 3))));
      benchmark::DoNotOptimize(sqlite3_column_int(stmt, 4));
      benchmark::DoNotOptimize(
          std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 5))));
    }
    sqlite3_finalize(stmt);
  }
  sqlite3_close(db);
  state.SetItemsProcessed(state.iterations() * f.rows);
}

// Real time makes the reported rates count waiting for the disk, not just the processor time of
// this thread.
BENCHMARK(RefillEngine)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(RefillPlain)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ReadEngine)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ReadPlain)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SnapshotStaged)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SnapshotPlainCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
