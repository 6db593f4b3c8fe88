/*
 * Puts a server under concurrent load and checks that nothing was lost. Load opens one connection
 * per client and releases the client threads together; each runs a fixed mix of statements in
 * RunClient and records times and outcomes in a ClientResult of its own. After the threads are
 * joined the results are merged, the rows actually stored are counted over a fresh connection, and
 * any error or mismatch throws once the figures are printed.
 */
#include <algorithm>
#include <barrier>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/tds/modes.h"
#include "bench/tds/odbc_client.h"

namespace vesk::bench {

namespace {

using Clock = std::chrono::steady_clock;

struct ClientResult {
  std::vector<double> micros;  // one a statement
  long inserted = 0;
  long errors = 0;
  long reruns = 0;  // of deadlock victims
  std::string first_error;
};

// Bounds the reruns of one statement, so a client that keeps losing deadlocks ends with an error
// instead of looping forever.
constexpr int kMaxAttempts = 50;

// A client's statements: inserts of its own rows, reads and updates of them, and short
// transactions on one row that every client writes, where clients wait for each other's
// locks.
void RunClient(OdbcClient& client, int id, int statements, ClientResult& result) {
  // Gives each client a range of ids to itself, so primary keys never collide: with 500 statements
  // each, client 2 owns 1000 to 1499.
  const long base = static_cast<long>(id) * statements;
  for (int i = 0; i < statements; ++i) {
    std::string sql;
    long expected_rows = -1;
    // Each group of ten statements holds four inserts, three reads, two updates of the client's
    // own row and one update of the shared row.
    switch (i % 10) {
      case 0:
      case 1:
      case 2:
      case 3:
        sql = "INSERT INTO load (id, client, seq, val) VALUES (" + std::to_string(base + i) + ", " +
              std::to_string(id) + ", " + std::to_string(i) + ", 0)";
        break;
      case 4:
      case 5:
      case 6:
        // Aims at the first row of the current group: with base 1000 and i = 25 that is id 1020,
        // inserted by this same client at i = 20. The updates below use the same id.
        sql = "SELECT id, val FROM load WHERE id = " + std::to_string(base + i - i % 10);
        expected_rows = 1;
        break;
      case 7:
      case 8:
        sql = "UPDATE load SET val = " + std::to_string(i) +
              " WHERE id = " + std::to_string(base + i - i % 10);
        break;
      default:
        sql = "UPDATE shared SET hits = " + std::to_string(base + i) + " WHERE id = 1";
        break;
    }
    const bool in_transaction = i % 10 == 9;
    const auto start = Clock::now();
    try {
      // The shared row is written in a transaction of the client's own, ended by the
      // client whatever happens, so that a failure never leaves locks held.
      if (in_transaction) client.SetAutocommit(false);
      long rows = 0;
      for (int attempt = 1;; ++attempt) {
        try {
          rows = client.Run(sql);
          // The commit sits inside the inner try, so a deadlock reported at that point is rerun as
          // well.
          if (in_transaction) client.Commit();
          break;
        } catch (const std::exception& e) {
          // Ends the failed transaction and releases its locks before the rerun or the rethrow.
          if (in_transaction) client.Rollback();
          // A deadlock victim is told to run its transaction again, as clients of a real
          // server do; anything else is an error.
          const bool victim = std::string(e.what()).find("deadlock victim") != std::string::npos;
          // The fiftieth failure is passed on. By then the pauses of 5, 10 and so on up to 245 ms
          // have added up to 6125 ms.
          if (!victim || attempt == kMaxAttempts) throw;
          ++result.reruns;
          // Backing off lets the transaction that won finish before this one comes again.
          std::this_thread::sleep_for(std::chrono::milliseconds(5 * attempt));
        }
      }
      if (in_transaction) client.SetAutocommit(true);
      if (expected_rows >= 0 && rows != expected_rows) {
        throw std::runtime_error("a row read back " + std::to_string(rows) + " times");
      }
      // Reached only when the statement succeeded, and the test matches the four insert cases.
      // Load compares this count with the rows stored for the client.
      if (i % 10 < 4) ++result.inserted;
    } catch (const std::exception& e) {
      // The failure may have skipped the line that turns autocommit back on, and the client's next
      // statements rely on it. An exception here is dropped so that the original error is the one
      // recorded.
      try {
        if (in_transaction) client.SetAutocommit(true);
      } catch (const std::exception&) {
      }
      if (result.errors++ == 0) result.first_error = e.what();
    }
    // Failed statements are timed too, and a sample includes lock waits, reruns and their pauses.
    result.micros.push_back(
        std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
}

// VmHWM is Linux's peak resident size in kB. std::stol skips the blanks after the six-character
// label and stops at the unit. The result is 0 if the file cannot be read or lacks the line.
long PeakResidentKib(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

}  // namespace

void Load(int port, const std::string& database, int clients, int statements, int server_pid) {
  {
    OdbcClient setup(ConnectionString(port, database));
    setup.Run("CREATE TABLE load (id int PRIMARY KEY, client int, seq int, val int)");
    setup.Run("CREATE TABLE shared (id int PRIMARY KEY, hits int)");
    setup.Run("INSERT INTO shared VALUES (1, 0)");
  }
  // Connected before the clock starts, so logins are not measured. The pointers are needed because
  // an OdbcClient can be neither copied nor moved.
  std::vector<std::unique_ptr<OdbcClient>> connections;
  for (int c = 0; c < clients; ++c) {
    connections.push_back(std::make_unique<OdbcClient>(ConnectionString(port, database)));
  }
  // Sized before the threads start: each thread writes only its own element, which needs no lock
  // as long as the vector does not grow.
  std::vector<ClientResult> results(static_cast<std::size_t>(clients));
  std::barrier start(clients);
  std::vector<std::thread> threads;
  const auto began = Clock::now();
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&, c] {
      start.arrive_and_wait();
      RunClient(*connections[static_cast<std::size_t>(c)], c, statements,
                results[static_cast<std::size_t>(c)]);
    });
  }
  for (std::thread& t : threads) t.join();
  const double seconds = std::chrono::duration<double>(Clock::now() - began).count();

  std::vector<double> all;
  long inserted = 0, errors = 0, reruns = 0;
  std::string first_error;
  for (const ClientResult& r : results) {
    all.insert(all.end(), r.micros.begin(), r.micros.end());
    inserted += r.inserted;
    errors += r.errors;
    reruns += r.reruns;
    if (first_error.empty()) first_error = r.first_error;
  }
  std::sort(all.begin(), all.end());
  // Picks the sample at a rounded-down position of the sorted times: with 1000 samples, 0.99 gives
  // 989.01 and so index 989.
  const auto at = [&](double q) { return all[static_cast<std::size_t>(q * (all.size() - 1))]; };
  long stored = 0, lost_or_doubled = 0;
  {
    OdbcClient check(ConnectionString(port, database));
    stored = check.Scalar("SELECT COUNT(*) FROM load");
    // Counting per client catches a row lost by one client and doubled by another, which would
    // cancel out in the total.
    for (int c = 0; c < clients; ++c) {
      const long mine =
          check.Scalar("SELECT COUNT(*) FROM load WHERE client = " + std::to_string(c));
      if (mine != results[static_cast<std::size_t>(c)].inserted) ++lost_or_doubled;
    }
  }
  std::printf(
      "statements=%zu seconds=%.2f p50_ms=%.2f p99_ms=%.2f max_ms=%.2f errors=%ld "
      "deadlock_reruns=%ld inserted=%ld stored=%ld clients_off=%ld server_peak_mib=%.1f\n",
      all.size(), seconds, at(0.5) / 1000, at(0.99) / 1000, all.back() / 1000, errors, reruns,
      inserted, stored, lost_or_doubled, static_cast<double>(PeakResidentKib(server_pid)) / 1024);
  if (!first_error.empty()) std::fprintf(stderr, "first error: %s\n", first_error.c_str());
  if (errors != 0 || stored != inserted || lost_or_doubled != 0) {
    throw std::runtime_error("the load lost, doubled or refused statements");
  }
}

}  // namespace vesk::bench
