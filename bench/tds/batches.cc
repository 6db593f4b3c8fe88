/*
 * Times the same generated INSERT texts twice, first sent through ODBC to the server on the given
 * port, then executed by a session inside this process on a newly created database. Seconds drives
 * both passes: it builds each text with Batch and hands it to the callback, so the cost of
 * building the text is in both figures. Neither pass opens a transaction of its own around the
 * batches.
 */
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/tds/modes.h"
#include "bench/tds/odbc_client.h"
#include "dataaccess/sqlserver/server/session.h"

namespace vesk::bench {

namespace {

using Clock = std::chrono::steady_clock;

// SQL Server accepts at most 1000 rows in one INSERT ... VALUES list.
constexpr long kRowsPerBatch = 1000;
const char* const kTable =
    "CREATE TABLE display (DisplayId int, Caption nvarchar(100), Width smallint, Visible bit, "
    "Amount money, Changed datetime, Note nvarchar(max))";

// The multi-row INSERTs of literals that the ODBC row copy sends, rows first..first+count-1.
std::string Batch(long first, long count) {
  std::string sql =
      "INSERT INTO [display] ([DisplayId], [Caption], [Width], [Visible], [Amount], [Changed], "
      "[Note]) VALUES ";
  char row[256];
  for (long i = first; i < first + count; ++i) {
    // The remainders keep each value within its column: Width stays below 30000 for smallint, and
    // days stop at 28 so that each month is valid. Row 31 becomes 31, 'Caption 31', 31, 1,
    // 31.0031, '2015-08-04 07:31:00', 'note 31'.
    std::snprintf(row, sizeof row,
                  "%s(%ld,N'Caption %ld',%ld,%ld,%ld.%04ld,'20%02ld-%02ld-%02ld "
                  "%02ld:%02ld:00',N'note %ld')",
                  i == first ? "" : ",", i, i, i % 30000, i % 2, i, i % 10000, i % 20 + 4,
                  i % 12 + 1, i % 28 + 1, i % 24, i % 60, i);
    sql += row;
  }
  return sql;
}

template <typename F>
double Seconds(long rows, F&& run) {
  const auto start = Clock::now();
  for (long first = 1; first <= rows; first += kRowsPerBatch) {
    // The last batch may be short: 2500 rows go out as 1000, 1000 and 500.
    run(Batch(first, std::min(kRowsPerBatch, rows - first + 1)));
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

void Batches(int port, const std::string& database, long rows, const std::string& instances,
             const std::string& local_folder) {
  OdbcClient client(ConnectionString(port, database));
  client.Run(kTable);
  const double odbc = Seconds(rows, [&](const std::string& sql) { client.Run(sql); });
  if (client.Scalar("SELECT COUNT(*) FROM display") != rows) {
    throw std::runtime_error("rows were lost through ODBC");
  }
  // The same texts run by the stand-in itself, on a database of its own.
  sqlserver::Session session;
  session.Open({instances + "/QUIRNA", ".\\QUIRNA", "", ""});
  session.Execute("CREATE DATABASE local_batches ON (NAME = local_batches, FILENAME = N'" +
                  local_folder + "/local_batches.mdf') LOG ON (NAME = local_batches_log, " +
                  "FILENAME = N'" + local_folder + "/local_batches_log.ldf')");
  session.Execute("USE local_batches");
  session.Execute(kTable);
  const double local = Seconds(rows, [&](const std::string& sql) { session.Execute(sql); });
  std::printf("odbc_s=%.3f local_s=%.3f\n", odbc, local);
}

}  // namespace vesk::bench
