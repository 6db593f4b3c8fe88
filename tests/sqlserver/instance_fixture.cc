/*
 * Sets up an instance in the test's temporary folder and runs T-SQL on it. Run opens a session
 * with Connect and passes the batch to RunOn, which executes it and turns each result into text
 * through Texts. Settings and transactions end with that session; a test that needs them to last
 * holds one from Connect and calls RunOn itself.
 */
#include "tests/sqlserver/instance_fixture.h"

#include <filesystem>

#include "dataaccess/sqlserver/storage/catalog.h"

namespace vesk::sqlserver::testing {

InstanceTest::InstanceTest() {
  options_.instances_folder = Path("instances");
  CreateInstance(options_.instances_folder, "QUIRNA");
}

std::unique_ptr<Session> InstanceTest::Connect(const std::string& database) {
  auto session = std::make_unique<Session>();
  session->Open({instance_folder(), ".\\QUIRNA", database, ""});
  return session;
}

std::vector<std::vector<std::string>> InstanceTest::Run(const std::string& sql,
                                                        const std::string& database) {
  return RunOn(*Connect(database), sql);
}

// Rows of all results are joined into one list, so two SELECTs of one row each look like one
// SELECT of two.
std::vector<std::vector<std::string>> RunOn(Session& session, const std::string& sql) {
  std::vector<std::vector<std::string>> rows;
  for (const ResultSet& result : session.Execute(sql)) {
    for (auto& row : Texts(result)) rows.push_back(std::move(row));
  }
  return rows;
}

void InstanceTest::CreateDatabase(const std::string& name, const std::string& logical) {
  // An empty logical name falls back to the database's: "Vesk" gives the logical files Vesk and
  // Vesk_log, which a RESTORE with MOVE must name.
  const std::string data_name = logical.empty() ? name : logical;
  Run("CREATE DATABASE [" + name + "] ON (NAME = [" + data_name + "], FILENAME = N'" +
      Path(name + ".mdf") + "') LOG ON (NAME = [" + data_name + "_log], FILENAME = N'" +
      Path(name + "_log.ldf") + "')");
}

std::unique_ptr<ado::Connection> InstanceTest::OpenConnection(const std::string& cs) {
  std::unique_ptr<ado::Connection> connection = CreateConnection(options_);
  connection->SetConnectionString(cs);
  connection->SetCommandTimeout(120);
  connection->Open("", "", "", -1);
  return connection;
}

std::vector<std::vector<std::string>> Texts(const ResultSet& result) {
  std::vector<std::vector<std::string>> rows;
  for (const auto& row : result.rows) {
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < row.size(); ++i) {
      texts.push_back(IsNull(row[i]) ? "NULL" : ToDisplayText(row[i], result.columns[i].type));
    }
    rows.push_back(std::move(texts));
  }
  return rows;
}

}  // namespace vesk::sqlserver::testing
