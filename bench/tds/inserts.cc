/*
 * Compares adding the same ids and names by two routes: a prepared INSERT over ODBC, and AddNew
 * with Update on a recordset inside this process. Each route creates its own ins table before its
 * clock starts, then writes the rows in one transaction whose commit is part of the measured time.
 * Inserts runs the ODBC route first and prints both times in seconds.
 */
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "bench/tds/modes.h"
#include "bench/tds/odbc_client.h"
#include "dataaccess/sqlserver/server/server.h"

namespace vesk::bench {

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// At most 30 characters, the prefix plus 19 digits, which fits both nvarchar(100) and the 256-byte
// text buffer of PreparedInsert.
std::string NameOf(long i) { return "row number " + std::to_string(i); }

double ThroughOdbc(int port, const std::string& database, long count) {
  OdbcClient client(ConnectionString(port, database));
  client.Run("CREATE TABLE ins (id bigint PRIMARY KEY, name nvarchar(100))");
  const auto start = Clock::now();
  // Without this each INSERT would commit on its own, and the comparison with the single
  // transaction in InProcess would not hold.
  client.SetAutocommit(false);
  {
    // The inner block destroys the prepared statement before Commit, so its teardown falls inside
    // the measured time.
    PreparedInsert insert(client, "INSERT INTO ins (id, name) VALUES (?, ?)");
    for (long i = 0; i < count; ++i) insert.Execute(i, NameOf(i));
  }
  client.Commit();
  const double seconds = SecondsSince(start);
  client.SetAutocommit(true);
  if (client.Scalar("SELECT COUNT(*) FROM ins") != count) {
    throw std::runtime_error("rows were lost through ODBC");
  }
  return seconds;
}

double InProcess(const std::string& instances, const std::string& folder, long count) {
  sqlserver::ServerOptions options;
  options.instances_folder = instances;
  // local_ins does not exist yet, so a first connection to master creates it and a second one
  // opens it.
  auto master = sqlserver::CreateConnection(options);
  master->SetConnectionString(
      "Provider=sqloledb;Server=.\\QUIRNA;Database=master;"
      "Trusted_Connection=Yes;");
  master->Open("", "", "", ado::adCmdUnspecified);
  master->Execute("CREATE DATABASE local_ins ON (NAME = local_ins, FILENAME = N'" + folder +
                      "/local_ins.mdf') LOG ON (NAME = local_ins_log, FILENAME = N'" + folder +
                      "/local_ins_log.ldf')",
                  ado::adCmdUnspecified);
  master->Close();
  auto db = sqlserver::CreateConnection(options);
  db->SetConnectionString(
      "Provider=sqloledb;Server=.\\QUIRNA;Database=local_ins;"
      "Trusted_Connection=Yes;");
  db->Open("", "", "", ado::adCmdUnspecified);
  db->Execute("CREATE TABLE ins (id bigint PRIMARY KEY, name nvarchar(100))",
              ado::adCmdUnspecified);
  const auto start = Clock::now();
  db->BeginTrans();
  auto rs = db->CreateRecordset();
  // Rows can be added only with this pair of cursor and lock types.
  rs->Open("SELECT * FROM ins", ado::adOpenKeyset, ado::adLockPessimistic, ado::adCmdUnspecified);
  for (long i = 0; i < count; ++i) {
    rs->AddNew();
    rs->Fields()["id"].SetValue(Variant::BigInt(i));
    rs->Fields()["name"].SetValue(Variant::Text(NameOf(i)));
    rs->Update();
  }
  rs->Close();
  db->CommitTrans();
  return SecondsSince(start);
}

}  // namespace

void Inserts(int port, const std::string& database, long count, const std::string& instances,
             const std::string& local_folder) {
  const double odbc = ThroughOdbc(port, database, count);
  const double local = InProcess(instances, local_folder, count);
  std::printf("odbc_s=%.3f local_s=%.3f\n", odbc, local);
}

}  // namespace vesk::bench
