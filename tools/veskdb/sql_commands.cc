/*
 * Adds the `sql` command, which runs T-SQL from a query, a file or an interactive reader, and its
 * subcommands that create an instance or a login. AddSqlCommands only registers options and
 * callbacks; the work happens when the command line is parsed, with one shared SqlOptions carrying
 * the values. RunSql reads the variables, opens the output, picks in-process or TDS execution
 * behind StatementTarget and lets a BatchRunner do the rest. Afterwards it rolls back a
 * transaction left open, which counts as a failure, and finishes the output file.
 */
#include <fmt/format.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "dataaccess/sqlserver/errors.h"
#include "dataaccess/sqlserver/execute/executor.h"
#include "dataaccess/sqlserver/parse/parser.h"
#include "dataaccess/sqlserver/server/login_language.h"
#include "dataaccess/sqlserver/server/logins.h"
#include "dataaccess/sqlserver/server/server.h"
#include "dataaccess/sqlserver/server/session.h"
#include "dataaccess/sqlserver/storage/catalog.h"
#include "dataaccess/sqlserver/values/languages.h"
#include "env/file_output.h"
#include "platform/error.h"
#include "tools/veskdb/browser_lookup.h"
#include "tools/veskdb/commands.h"
#include "tools/veskdb/csv.h"
#include "tools/veskdb/password_source.h"
#include "tools/veskdb/server_name.h"
#include "tools/veskdb/sql_batch.h"
#include "tools/veskdb/sql_interactive.h"
#include "tools/veskdb/tds_target.h"

namespace vesk::veskdb {

namespace {

// The values set here hold when an option is not given, and capture_default_str shows some of them
// in the help, so they must be in place before the options are registered.
struct SqlOptions {
  std::string server = ".\\QUIRNA";
  std::string database = "master";
  std::string query;
  std::string input_file;
  std::string output_file;
  std::string separator;
  bool csv = false;
  int headers = 0;
  std::vector<std::string> variables;
  long timeout = 0;
  bool stop_on_error = false;
  // Accepted as sqlcmd accepts them; each is what happens anyway.
  bool trim_trailing_blanks = false;
  bool trusted = false;
  bool tds = false;
  std::string login;
  std::optional<std::string> password;
  std::string instance_name;
  std::string login_name;
  std::string login_role;
  std::string login_language;
  std::string password_env;
};

// A path of "-" reads standard input to its end, so the script is complete in memory before any of
// it runs.
std::string ReadInput(const std::string& path) {
  if (path == "-") {
    std::ostringstream text;
    text << std::cin.rdbuf();
    return text.str();
  }
  try {
    return env::ReadWholeFile(path);
  } catch (const env::OsError&) {
    throw Error(errnum::kFileNotFound, fmt::format("Cannot read the file \"{}\".", path));
  }
}

// The first '=' splits: "a=b=c" gives a the value "b=c", and "a=" an empty one, while "=x" or a
// plain word is refused. A name given twice in the same spelling keeps the last value.
Variables ParseVariables(const std::vector<std::string>& assignments) {
  Variables variables;
  for (const std::string& assignment : assignments) {
    const std::size_t equals = assignment.find('=');
    if (equals == 0 || equals == std::string::npos) {
      throw CLI::ValidationError("-v", "expects name=value, not \"" + assignment + "\"");
    }
    variables[assignment.substr(0, equals)] = assignment.substr(equals + 1);
  }
  return variables;
}

// A server named by address, a login or --tds is reached over TDS; a local instance by
// name alone runs in this process.
bool UsesTds(const SqlOptions& o) {
  if (o.tds || !o.login.empty()) return true;
  // The default .\QUIRNA becomes localhost with no port and stays in this process; .,1433 has a
  // port and goes over TDS, though it names this machine.
  const ServerName name = ParseServerName(o.server);
  return name.port.has_value() || !name.IsLocal();
}

// Turns the options into what a TDS connection needs, which may mean asking the Browser for a port
// and the user for a password; the login stays empty for a trusted connection.
TdsLogin TdsLoginFor(const SqlOptions& o) {
  const ServerName name = ParseServerName(o.server);
  TdsLogin login;
  login.host = name.host;
  login.database = o.database;
  login.timeout_seconds = o.timeout;
  // A port given outright wins and no lookup is made; with neither port nor instance name,
  // TdsLogin's own port stands.
  if (name.port) {
    login.port = *name.port;
  } else if (!name.instance.empty()) {
    login.port = LookUpInstancePort(name.host, name.instance, BrowserPortFromEnvironment());
  }
  if (!o.login.empty()) {
    std::optional<std::string> password = LoginPassword(o.password);
    if (!password) {
      throw Error(errnum::kInvalidArgument,
                  fmt::format("No password for login '{}': set {} (or type it at a terminal).",
                              o.login, kPasswordVariable));
    }
    login.login = o.login;
    login.password = std::move(*password);
  }
  return login;
}

// A trusted login cannot reach vesk-sqlserver over TCP: it refuses it (18452), or the
// driver finds no Kerberos ticket to offer; either way the way on is a SQL login.
std::unique_ptr<TdsTarget> ConnectOverTds(const SqlOptions& o) {
  TdsLogin login = TdsLoginFor(o);
  // Read before the move below, after which login.login can no longer be relied on.
  const bool trusted = login.login.empty();
  try {
    return std::make_unique<TdsTarget>(std::move(login));
  } catch (const Error& e) {
    if (!trusted) throw;
    throw Error(e.Number(), e.Description() +
                                fmt::format("\nA trusted connection (-E, or no -U) is not accepted "
                                            "over TCP: give a SQL login with -U LOGIN and its "
                                            "password in {}.",
                                            kPasswordVariable));
  }
}

// Runs the query, the input file or the interactive mode; gives the exit status.
int RunSql(const SqlOptions& o, bool interactive) {
  Variables variables = ParseVariables(o.variables);
  std::unique_ptr<env::FileOutput> file;
  if (!o.output_file.empty()) {
    try {
      // Opened before connecting, so an output path that cannot be written fails before a
      // statement has run.
      file = std::make_unique<env::FileOutput>(o.output_file);
    } catch (const env::OsError&) {
      throw Error(errnum::kPathFileAccess,
                  fmt::format("Cannot write the file \"{}\".", o.output_file));
    }
  }
  std::ostream& out = file ? *file : std::cout;

  std::unique_ptr<StatementTarget> target;
  // Opened only on the in-process path. SessionTarget keeps a reference to it, so it is declared
  // out here, where it outlives the branch that opens it.
  sqlserver::Session session;
  if (UsesTds(o)) {
    target = ConnectOverTds(o);
  } else {
    const sqlserver::ServerOptions server = sqlserver::ServerOptions::FromEnvironment();
    sqlserver::ConnectTarget connect;
    connect.server = o.server;
    connect.instance_folder = sqlserver::ResolveInstanceFolder(server.instances_folder, o.server);
    connect.database = o.database;
    session.SetCommandTimeout(o.timeout);
    session.Open(connect);
    target = std::make_unique<SessionTarget>(session);
  }

  BatchRunner runner(*target, out,
                     OutputStyle{o.csv, o.separator, o.headers != -1, o.trim_trailing_blanks});
  int status = 0;
  if (interactive) {
    status = RunInteractive(runner, variables, o.stop_on_error);
  } else {
    const std::string text = o.input_file.empty() ? o.query : ReadInput(o.input_file);
    // The :setvar lines are all taken out before any $(name) is replaced, so a value holds for the
    // lines above its :setvar too, and the last one wins: with -v n=1 and a line ":setvar n 2",
    // each $(n) becomes 2. A $(name) inside a :setvar value is not expanded.
    const std::string script = TakeSetvarLines(text, variables);
    // An undefined variable throws here, before the first batch runs, since the whole script is
    // replaced at once.
    status = runner.RunScript(SubstituteVariables(script, variables), o.stop_on_error);
  }
  // Reached also after failed batches that were reported and passed over; an open transaction then
  // replaces their status 1 by this error.
  if (target->RollBackOpenTransaction()) {
    throw Error(sqlserver::hresult::kErrorsInCommand,
                "The batch ended with a transaction still open; it was rolled back.");
  }
  // A full disk must not pass for a complete result.
  if (file) {
    try {
      file->Finish();
    } catch (const env::OsError& e) {
      throw Error(errnum::kPathFileAccess,
                  fmt::format("Cannot write the file \"{}\": {}.", o.output_file,
                              std::strerror(e.errno_value())));
    }
  }
  return status;
}

}  // namespace

void AddSqlCommands(CLI::App& app) {
  // The options and callbacks keep using this after AddSqlCommands returns. The callbacks hold
  // copies of the shared pointer, which keep the struct alive, while add_option binds plain
  // references to its fields.
  auto options = std::make_shared<SqlOptions>();
  CLI::App* sql = app.add_subcommand(
      "sql",
      "Run T-SQL on the stand-in SQL Server instance, or create an instance. A SELECT prints "
      "its rows in aligned columns under a header, as sqlcmd does (--csv: CSV). Without -Q or "
      "-i, statements are read from standard input, GO running each batch (EXIT ends).");
  // -h is the header option, as in sqlcmd.
  sql->set_help_flag("-?,--help", "Print this help and exit");
  sql->add_option("-S,--server", options->server,
                  "Server: .\\NAME is the local instance NAME, run in this process; over TDS "
                  "also HOST,PORT and HOST\\NAME (port from the SQL Server Browser)")
      ->capture_default_str();
  sql->add_flag("--tds", options->tds,
                "Reach the instance through its TDS server (vesk-sqlserver) rather than in this "
                "process; implied by -U, by -S HOST,PORT and by a host that is not this machine");
  auto* user = sql->add_option("-U,--user-name", options->login,
                               "SQL login over TDS; the password comes from SQLCMDPASSWORD (or a "
                               "prompt at a terminal)");
  auto* password =
      sql->add_option("-P,--password", options->password,
                      "The login's password. Discouraged: other users see it in the process list; "
                      "set SQLCMDPASSWORD instead");
  // -P without -U is refused at parsing; -U without -P is accepted, as the password can come from
  // elsewhere.
  password->needs(user);
  sql->add_option("-d,--database", options->database, "Database to connect to")
      ->capture_default_str();
  auto* query = sql->add_option("-Q,--query", options->query,
                                "T-SQL batch: statements separated by ';' or new lines");
  auto* input = sql->add_option("-i,--input-file", options->input_file,
                                "Read the T-SQL from this file ('-': standard input); GO lines "
                                "end batches");
  query->excludes(input);
  sql->add_option("-o,--output-file", options->output_file, "Write the results to this file");
  sql->add_option("-s,--column-separator", options->separator,
                  "Column separator (default a blank; with --csv a comma)");
  sql->add_flag("--csv", options->csv,
                "Print each result as CSV (RFC 4180 quoting; Null an empty field, an empty text "
                "\"\") instead of aligned columns");
  sql->add_option("-h,--headers", options->headers, "-1: no header line")
      ->check(CLI::Range(-1, 2147483647));
  sql->add_flag("-W", options->trim_trailing_blanks,
                "Pad no column: each value as it is, between separators");
  sql->add_option("-v,--variable", options->variables,
                  "name=value: $(name) in the T-SQL becomes value");
  sql->add_flag("-b,--on-error-exit", options->stop_on_error,
                "Stop at the first failing batch with exit status 1; without it the batches after "
                "a failing one run too, as in sqlcmd, and the exit status is 1 all the same");
  sql->add_flag("-E,--trusted-connection", options->trusted,
                "Trusted connection: the only kind in this process; refused over TCP")
      ->excludes(user);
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
  login
      ->add_option("--role", options->login_role,
                   "dbcreator or sysadmin: may create, attach, drop, back up and restore "
                   "databases; public: may not (a new login's default; an existing login "
                   "keeps its role unless given)")
      ->check(CLI::IsMember({"public", "dbcreator", "sysadmin"}, CLI::ignore_case));
  login->add_option("--language", options->login_language,
                    "Default language of the login's connections (us_english, British, Deutsch, "
                    "Français, Italiano, Español), which sets how they read dates");
  login->callback([options]() {
    // The option carries the name of a variable and not the password, so the password does not
    // appear on the command line; getenv gives null when the variable is not set.
    const char* password = std::getenv(options->password_env.c_str());
    if (password == nullptr) {
      throw CLI::ValidationError(
          fmt::format("the environment variable {} is not set", options->password_env));
    }
    // Checked before CreateLogin, so a misspelt language fails without having created a login or
    // changed its password.
    if (!options->login_language.empty() &&
        sqlserver::FindLanguage(options->login_language) == nullptr) {
      throw CLI::ValidationError(
          fmt::format("--language: this server has no language '{}'", options->login_language));
    }
    const sqlserver::ServerOptions server = sqlserver::ServerOptions::FromEnvironment();
    // -S and its default come from the parent command, so without -S the login is made in
    // .\QUIRNA. An empty role goes on as nullopt, which leaves the role of an existing login
    // alone.
    sqlserver::CreateLogin(
        sqlserver::ResolveInstanceFolder(server.instances_folder, options->server),
        options->login_name, password,
        options->login_role.empty() ? std::nullopt
                                    : sqlserver::ParseLoginRole(options->login_role));
    if (!options->login_language.empty()) {
      sqlserver::SetLoginLanguage(
          sqlserver::ResolveInstanceFolder(server.instances_folder, options->server),
          options->login_name, options->login_language);
    }
  });
  // None is allowed, for running T-SQL, and at most one, so a single call cannot create both an
  // instance and a login.
  sql->require_subcommand(0, 1);
  sql->callback([create, login, query, input, options]() {
    // The subcommand's own callback does the creating; without the return in this branch, `sql`
    // would go on to run T-SQL as well.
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
    if (options->password) {
      std::cerr << "veskdb: warning: -P shows the password to every user of this machine (ps, "
                   "/proc); set "
                << kPasswordVariable << " instead\n";
    }
    int status = 0;
    try {
      // Interactive mode rests on whether -Q or -i was given and not on its text, so an empty -Q
      // runs as an empty script rather than waiting for input.
      status = RunSql(*options, query->count() == 0 && input->count() == 0);
    } catch (const Error&) {
      throw;
    } catch (const CLI::Error&) {
      throw;
    } catch (const std::exception& e) {
      // Any other standard exception gets a number here and goes up as an Error; the two handlers
      // above keep failures that already have their own form.
      throw Error(sqlserver::hresult::kUnspecified, e.what());
    }
    // A callback returns nothing, so a failed script hands its exit status up as an exception; the
    // failures themselves are already reported.
    if (status != 0) throw StatusOnly{status};
  });
}

}  // namespace vesk::veskdb
