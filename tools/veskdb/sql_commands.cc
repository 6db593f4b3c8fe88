#include <fmt/format.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>

#include "dataaccess/sqlserver/catalog.h"
#include "dataaccess/sqlserver/errors.h"
#include "dataaccess/sqlserver/executor.h"
#include "dataaccess/sqlserver/logins.h"
#include "dataaccess/sqlserver/parser.h"
#include "dataaccess/sqlserver/server.h"
#include "dataaccess/sqlserver/session.h"
#include "platform/error.h"
#include "tools/veskdb/commands.h"
#include "tools/veskdb/csv.h"

namespace vesk::veskdb {

namespace {

struct SqlOptions {
  std::string server = ".\\QUIRNA";
  std::string database = "master";
  std::string query;
  std::string input_file;
  long timeout = 0;
  std::string instance_name;
  std::string login_name;
  std::string password_env;
};

std::string ReadInput(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Error(errnum::kFileNotFound, fmt::format("Cannot read the file \"{}\".", path));
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs the batch statement by statement, printing each result set as it comes, so that
// the output of the statements before a failure is not lost.
void RunQuery(const SqlOptions& o) {
  const sqlserver::ServerOptions server = sqlserver::ServerOptions::FromEnvironment();
  sqlserver::ConnectTarget target;
  target.server = o.server;
  target.instance_folder = sqlserver::ResolveInstanceFolder(server.instances_folder, o.server);
  target.database = o.database;
  sqlserver::Session session;
  session.SetCommandTimeout(o.timeout);
  session.Open(target);
  const std::string text = o.input_file.empty() ? o.query : ReadInput(o.input_file);
  bool first = true;
  for (const sqlserver::Statement& statement : sqlserver::ParseBatch(text)) {
    std::vector<sqlserver::ResultSet> results;
    sqlserver::RunStatement(session, statement, results);
    for (const sqlserver::ResultSet& result : results) {
      if (!first) std::cout << '\n';
      WriteCsv(std::cout, result);
      first = false;
    }
    std::cout.flush();
  }
  if (session.InTransaction()) {
    session.RollbackTransaction();
    throw Error(sqlserver::hresult::kErrorsInCommand,
                "The batch ended with a transaction still open; it was rolled back.");
  }
}

}  // namespace

void AddSqlCommands(CLI::App& app) {
  auto options = std::make_shared<SqlOptions>();
  CLI::App* sql = app.add_subcommand(
      "sql",
      "Run T-SQL on the stand-in SQL Server instance, or create an instance. A SELECT prints "
      "CSV with a header line; Null is an empty field, an empty text \"\".");
  sql->add_option("-S,--server", options->server, "Server: .\\NAME is the local instance NAME")
      ->capture_default_str();
  sql->add_option("-d,--database", options->database, "Database to connect to")
      ->capture_default_str();
  auto* query = sql->add_option("-Q,--query", options->query,
                                "T-SQL batch: statements separated by ';' or new lines");
  auto* input = sql->add_option("-i,--input-file", options->input_file,
                                "Read the T-SQL batch from this file");
  query->excludes(input);
  sql->add_option("-t,--query-timeout", options->timeout,
                  "Seconds each statement may run or wait for a lock (0: no limit)")
      ->capture_default_str()
      ->check(CLI::NonNegativeNumber);

  CLI::App* create = sql->add_subcommand("instance-create",
                                         "Create a named instance under $VESK_INSTANCES (default "
                                         "/var/lib/vesk/instances), with an empty master database");
  create->add_option("NAME", options->instance_name, "Instance name, such as QUIRNA")->required();
  create->callback([options]() {
    const sqlserver::ServerOptions server = sqlserver::ServerOptions::FromEnvironment();
    sqlserver::CreateInstance(server.instances_folder, options->instance_name);
  });
  CLI::App* login = sql->add_subcommand(
      "login-create",
      "Create a SQL login of the instance given by -S (or give it a new password), for "
      "vesk-sqlserver's clients. The password comes only from an environment variable.");
  login->add_option("NAME", options->login_name, "Login name")->required();
  login
      ->add_option("--password-env", options->password_env,
                   "Environment variable that holds the password")
      ->required();
  login->callback([options]() {
    const char* password = std::getenv(options->password_env.c_str());
    if (password == nullptr) {
      throw CLI::ValidationError(
          fmt::format("the environment variable {} is not set", options->password_env));
    }
    const sqlserver::ServerOptions server = sqlserver::ServerOptions::FromEnvironment();
    sqlserver::CreateLogin(
        sqlserver::ResolveInstanceFolder(server.instances_folder, options->server),
        options->login_name, password);
  });
  sql->require_subcommand(0, 1);
  sql->callback([create, login, query, input, options]() {
    if (login->parsed()) {
      if (query->count() > 0 || input->count() > 0) {
        throw CLI::ValidationError("login-create takes no query");
      }
      return;
    }
    if (create->parsed()) {
      if (query->count() > 0 || input->count() > 0) {
        throw CLI::ValidationError("instance-create takes no query");
      }
      return;
    }
    if (query->count() == 0 && input->count() == 0) {
      throw CLI::RequiredError("-Q or -i (or the subcommand instance-create)");
    }
    try {
      RunQuery(*options);
    } catch (const Error&) {
      throw;
    } catch (const std::exception& e) {
      throw Error(sqlserver::hresult::kUnspecified, e.what());
    }
  });
}

}  // namespace vesk::veskdb
