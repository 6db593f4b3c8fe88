// What the TDS server costs a real client: FreeTDS's ODBC driver against vesk-sqlserver
// on loopback, each measure against a baseline in the same run.
//
//   tds_odbc_bench latency PORT DATABASE ROUND-TRIPS
//       median round trip of a one-row SELECT, against a bare TCP request and reply of
//       the same sizes (the sizes are counted once through a relay): the physical floor
//   tds_odbc_bench inserts PORT DATABASE COUNT INSTANCES LOCAL-FOLDER
//       COUNT single-row prepared INSERTs in one transaction, against the same rows added
//       in one transaction through the in-process stand-in (instance QUIRNA of
//       INSTANCES, a database made in LOCAL-FOLDER)
//   tds_odbc_bench batches PORT DATABASE ROWS INSTANCES LOCAL-FOLDER
//       ROWS rows sent as the ODBC row copy sends them (INSERTs of a thousand rows of
//       literals), against the same texts run by the in-process stand-in (instance
//       QUIRNA of INSTANCES, a database made in LOCAL-FOLDER): what the protocol adds
//   tds_odbc_bench load PORT DATABASE CLIENTS STATEMENTS SERVER-PID
//       CLIENTS connections at once, STATEMENTS mixed reads and writes each; checks that
//       no row is lost or doubled and prints latency percentiles and the server's peak
//       resident memory
//
// The login is VESK_BENCH_SQL_LOGIN with the password VESK_BENCH_SQL_PASSWORD. Each mode
// prints one line of name=value pairs; a failure prints its message and exits 1.

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/tds/modes.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  try {
    if (args.size() == 4 && args[0] == "latency") {
      vesk::bench::Latency(std::stoi(args[1]), args[2], std::stol(args[3]));
    } else if (args.size() == 6 && args[0] == "inserts") {
      vesk::bench::Inserts(std::stoi(args[1]), args[2], std::stol(args[3]), args[4], args[5]);
    } else if (args.size() == 6 && args[0] == "batches") {
      vesk::bench::Batches(std::stoi(args[1]), args[2], std::stol(args[3]), args[4], args[5]);
    } else if (args.size() == 6 && args[0] == "load") {
      vesk::bench::Load(std::stoi(args[1]), args[2], std::stoi(args[3]), std::stoi(args[4]),
                        std::stoi(args[5]));
    } else {
      std::fprintf(stderr,
                   "usage: tds_odbc_bench latency PORT DATABASE ROUND-TRIPS\n"
                   "       tds_odbc_bench inserts PORT DATABASE COUNT INSTANCES LOCAL-FOLDER\n"
                   "       tds_odbc_bench batches PORT DATABASE ROWS INSTANCES LOCAL-FOLDER\n"
                   "       tds_odbc_bench load PORT DATABASE CLIENTS STATEMENTS SERVER-PID\n");
      return 2;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tds_odbc_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
