// veskdb jet: create, fill, query and describe Jet stand-in files.

#include <fmt/format.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "dataaccess/ascii_text.h"
#include "dataaccess/jet/engine.h"
#include "dataaccess/jet/errors.h"
#include "dataaccess/jet/fields.h"
#include "dataaccess/jet/genuine_open.h"
#include "dataaccess/jet/sql/tokenizer.h"
#include "dataaccess/jet/tabledefs.h"
#include "dataaccess/transaction_guard.h"
#include "platform/error.h"
#include "tools/veskdb/commands.h"
#include "tools/veskdb/csv.h"
#include "tools/veskdb/line_input.h"

namespace vesk::veskdb {

namespace {

struct JetOptions {
  std::string file;
  std::string password_env;
  std::string sql;  // "-": standard input
  std::string table;
  bool system = false;  // the engine's own MSys tables too
  bool no_header = false;
};

// Passwords come from the environment only: a command line is visible to every user of
// the machine.
std::string Password(const JetOptions& o) {
  if (o.password_env.empty()) return "";
  const char* value = std::getenv(o.password_env.c_str());
  if (value == nullptr) {
    throw Error(errnum::kInvalidArgument,
                fmt::format("The environment variable {} named by --password-env is not set.",
                            o.password_env));
  }
  return value;
}

struct Opened {
  std::unique_ptr<dao::DBEngine> engine;
  std::unique_ptr<dao::Database> db;
};

Opened Open(const JetOptions& o) {
  Opened opened;
  opened.engine = jet::CreateEngine();
  opened.db = opened.engine->OpenDatabase(o.file, "uid=Admin;pwd=" + Password(o));
  return opened;
}

// An empty text is written "" so that it reads back apart from Null.
std::string CsvValue(const Variant& v) {
  if (v.IsNull()) return "";
  if (v.kind() == Variant::Kind::kText) return CsvField(v.AsText(), v.AsText().empty());
  return CsvField(v.ToDisplayText());
}

void Create(const JetOptions& o) { jet::CreateDatabase(o.file, Password(o)); }

// The SQL argument, or standard input when it is "-" (a script: `veskdb jet exec F - < f.sql`).
std::string SqlText(const JetOptions& o) {
  if (o.sql != "-") return o.sql;
  std::ostringstream text;
  text << std::cin.rdbuf();
  return text.str();
}

// The engine refuses a SELECT in Execute with a text that names its own calls; here the
// user needs the other command.
template <typename Command>
void WithExecHint(Command command) {
  try {
    command();
  } catch (const Error& e) {
    if (e.Number() != jet::jeterr::kCannotExecuteSelect) throw;
    throw Error(e.Number(),
                "Cannot execute a select query: exec runs action statements; use `veskdb jet "
                "query` to print the rows of a SELECT.");
  }
}

// An action statement given to query is refused before the file is opened.
void CheckQueryText(const std::string& sql) {
  std::istringstream words(sql);
  std::string first;
  words >> first;
  for (const char* action : {"INSERT", "UPDATE", "DELETE", "CREATE", "DROP", "ALTER"}) {
    if (EqualsIgnoreCase(first, action)) {
      throw Error(jet::jeterr::kInvalidOperation,
                  "Invalid operation: query prints the rows of a SELECT; use `veskdb jet exec` "
                  "to run an action statement.");
    }
  }
}

void Exec(const JetOptions& o) {
  if (jet::IsGenuineJetFile(o.file)) {
    throw Error(errnum::kInvalidArgument,
                fmt::format("'{}' is a genuine Jet file, which veskdb only reads; make a stand-in "
                            "copy with veskdb jet import to change it.",
                            o.file));
  }
  Opened opened = Open(o);
  const std::vector<std::string> statements = jet::sql::SplitStatements(SqlText(o));
  if (statements.empty()) {
    throw Error(errnum::kInvalidArgument, "No statement to run: the SQL text is empty.");
  }
  // Several statements run as one: all of them take effect, or none.
  const bool together = statements.size() > 1;
  std::optional<TransactionGuard<dao::Database>> transaction;
  if (together) transaction.emplace(*opened.db);
  for (std::size_t i = 0; i < statements.size(); ++i) {
    try {
      opened.db->Execute(statements[i]);
    } catch (const Error& e) {
      if (!together) throw;
      throw Error(e.Number(), fmt::format("Statement {} of {}: {} Nothing was changed.", i + 1,
                                          statements.size(), e.Description()));
    }
  }
  if (transaction) transaction->Commit();
}

// How rows are printed: CSV (RFC 4180) by default; sqlite3's list mode (fields joined by
// '|', unquoted) in the shell on request; the header line unless left out.
struct RowStyle {
  bool csv = true;
  bool box = false;  // sqlite3's .mode box: the rows in a frame of box-drawing lines
  bool header = true;
};

// Characters, not bytes: a name in another script must not push the frame out of line.
std::size_t TextWidth(const std::string& text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// The rows as sqlite3's .mode box draws them: each column as wide as its widest value,
// all rows read first to know it.
void WriteBox(dao::Recordset& rs, bool header) {
  dao::Fields& fields = rs.Fields();
  const auto n = static_cast<std::size_t>(fields.Count());
  std::vector<std::vector<std::string>> rows;
  if (header) {
    std::vector<std::string>& names = rows.emplace_back();
    for (std::int16_t i = 0; i < fields.Count(); ++i) names.push_back(fields[i].Name());
  }
  while (!rs.Eof()) {
    std::vector<std::string>& row = rows.emplace_back();
    for (std::int16_t i = 0; i < fields.Count(); ++i)
      row.push_back(fields[i].Value().ToDisplayText());
    rs.MoveNext();
  }
  std::vector<std::size_t> widths(n, 0);
  for (const auto& row : rows) {
    for (std::size_t i = 0; i < n; ++i) widths[i] = std::max(widths[i], TextWidth(row[i]));
  }
  const auto rule = [&](const char* left, const char* middle, const char* right) {
    std::string line = left;
    for (std::size_t i = 0; i < n; ++i) {
      if (i > 0) line += middle;
      for (std::size_t k = 0; k < widths[i] + 2; ++k) line += "\u2500";
    }
    return line + right + "\n";
  };
  std::string out = rule("\u250c", "\u252c", "\u2510");
  for (std::size_t r = 0; r < rows.size(); ++r) {
    out += "\u2502";
    for (std::size_t i = 0; i < n; ++i) {
      out += ' ' + rows[r][i] + std::string(widths[i] - TextWidth(rows[r][i]), ' ') + " \u2502";
    }
    out += '\n';
    if (header && r == 0) out += rule("\u251c", "\u253c", "\u2524");
  }
  std::cout << out << rule("\u2514", "\u2534", "\u2518") << std::flush;
}

// The rows of a SELECT, with a header line unless the style leaves it out.
void WriteRows(dao::Database& db, const std::string& sql, const RowStyle& style = {}) {
  auto rs = db.OpenRecordset(sql);
  if (style.box) {
    WriteBox(*rs, style.header);
    rs->Close();
    return;
  }
  dao::Fields& fields = rs->Fields();
  const char separator = style.csv ? ',' : '|';
  std::string out;
  if (style.header) {
    for (std::int16_t i = 0; i < fields.Count(); ++i) {
      if (i != 0) out += separator;
      out += style.csv ? CsvField(fields[i].Name()) : fields[i].Name();
    }
    out += '\n';
  }
  while (!rs->Eof()) {
    for (std::int16_t i = 0; i < fields.Count(); ++i) {
      if (i != 0) out += separator;
      out += style.csv ? CsvValue(fields[i].Value()) : fields[i].Value().ToDisplayText();
    }
    out += '\n';
    if (out.size() > (1 << 16)) {
      std::cout << out;
      out.clear();
    }
    rs->MoveNext();
  }
  std::cout << out << std::flush;
  rs->Close();
}

void Query(const JetOptions& o) {
  const std::string sql = SqlText(o);
  CheckQueryText(sql);
  Opened opened = Open(o);
  WriteRows(*opened.db, sql, {.header = !o.no_header});
}

// The engine's own tables (MSysObjects, MSysSecurity) are shown only when asked for:
// their DDL would not make a fresh file again, which has its own.
bool Shown(bool system, const std::string& name) { return system || !name.starts_with("MSys"); }

// The table names, one a line in the engine's order, as mdb-tables -1 and sqlite3's
// .tables list them.
void PrintTables(dao::Database& db, bool system) {
  dao::TableDefs& defs = db.TableDefs();
  for (std::int16_t i = 0; i < defs.Count(); ++i) {
    if (Shown(system, defs[i].Name())) std::cout << defs[i].Name() << '\n';
  }
  std::cout << std::flush;
}

// Each table as the Jet DDL that makes it again, so that `veskdb jet exec NEW - < out`
// rebuilds the file's tables.
void PrintSchema(dao::Database& db, bool system) {
  dao::TableDefs& defs = db.TableDefs();
  for (std::int16_t i = 0; i < defs.Count(); ++i) {
    if (!Shown(system, defs[i].Name())) continue;
    std::cout << dynamic_cast<jet::JetTableDef&>(defs[i]).CreateSql() << '\n';
  }
  std::cout << std::flush;
}

// A dot command of the shell, as sqlite3 has them: .tables, .schema, .mode csv|list|box,
// .headers on|off. Throws for any other.
void DotCommand(dao::Database& db, const std::string& line, RowStyle& style) {
  std::istringstream words(line);
  std::string command, argument, extra;
  words >> command >> argument >> extra;
  if (command == ".tables" && argument.empty()) return PrintTables(db, false);
  if (command == ".schema" && argument.empty()) return PrintSchema(db, false);
  if (command == ".mode" && (argument == "csv" || argument == "list" || argument == "box") &&
      extra.empty()) {
    style.csv = argument == "csv";
    style.box = argument == "box";
    return;
  }
  if (command == ".headers" && (argument == "on" || argument == "off") && extra.empty()) {
    style.header = argument == "on";
    return;
  }
  throw Error(errnum::kInvalidArgument,
              fmt::format("Unknown command \"{}\": the shell takes .tables, .schema, .mode "
                          "csv|list|box, .headers on|off and Jet SQL statements ended by ';'.",
                          line));
}

// The interactive mode on one file, as sqlite3 has it: a statement ends with ';' at the end
// of a line; a SELECT prints its rows, anything else is executed; a line starting with '.'
// between statements is a dot command. A failing statement is reported and the next one
// read; the exit status says whether any failed.
void Shell(const JetOptions& o) {
  Opened opened = Open(o);
  bool failed = false;
  RowStyle style;
  std::string statement;
  const auto report = [&failed](const Error& e) {
    std::cerr << "veskdb: " << e.Description() << " (" << e.Number() << ")\n";
    failed = true;
  };
  const auto run = [&] {
    const std::string text(Trim(statement));
    statement.clear();
    if (text.empty() || text == ";") return;
    std::istringstream words(text);
    std::string first;
    words >> first;
    try {
      if (EqualsIgnoreCase(first, "SELECT")) {
        WriteRows(*opened.db, text, style);
      } else {
        WithExecHint([&] { opened.db->Execute(text); });
      }
    } catch (const Error& e) {
      report(e);
    }
  };
  while (std::optional<std::string> line = ReadLine(statement.empty() ? "jet> " : "...> ")) {
    if (statement.empty() && IsExitLine(*line)) break;
    if (statement.empty() && Trim(*line).starts_with('.')) {
      try {
        DotCommand(*opened.db, std::string(Trim(*line)), style);
      } catch (const Error& e) {
        report(e);
      }
      continue;
    }
    statement += *line;
    statement += '\n';
    if (Trim(*line).ends_with(';')) run();
  }
  run();
  if (failed) throw StatusOnly{1};
}

void Tables(const JetOptions& o) {
  if (const auto warning = jet::Jet3TextWarning(o.file, o.file)) {
    std::cerr << "veskdb: " << *warning << '\n';
  }
  Opened opened = Open(o);
  PrintTables(*opened.db, o.system);
}

void Schema(const JetOptions& o) {
  Opened opened = Open(o);
  PrintSchema(*opened.db, o.system);
}

CLI::App* AddCommand(CLI::App& jet, const char* name, const char* description,
                     std::shared_ptr<JetOptions> o, bool with_sql) {
  CLI::App* cmd = jet.add_subcommand(name, description);
  cmd->add_option("FILE", o->file, "the database file")->required();
  cmd->add_option("--password-env", o->password_env,
                  "the name of an environment variable that holds the database password");
  if (with_sql)
    cmd->add_option("SQL", o->sql, "Jet SQL text; '-' reads it from standard input")->required();
  return cmd;
}

}  // namespace

void AddJetCommands(CLI::App& app) {
  CLI::App* jet = app.add_subcommand("jet", "Jet stand-in files: create, change, query, describe");
  jet->require_subcommand(1);
  auto o = std::make_shared<JetOptions>();
  AddCommand(*jet, "create",
             "Create an empty database; with --password-env, protected by the "
             "password the variable holds",
             o, false)
      ->callback([o] { Create(*o); });
  AddCommand(*jet, "exec", "Run Jet SQL action statements separated by ';' (all or none)", o, true)
      ->callback([o] { WithExecHint([&] { Exec(*o); }); });
  CLI::App* query = AddCommand(
      *jet, "query", "Run a SELECT and print its rows as CSV (RFC 4180) with a header", o, true);
  query->add_flag("--no-header", o->no_header, "leave the header line out");
  query->callback([o] { Query(*o); });
  CLI::App* exporter =
      AddCommand(*jet, "export", "Print a whole table as CSV (RFC 4180) with a header", o, false);
  exporter->add_option("TABLE", o->table, "the table")->required();
  exporter->callback([o] {
    o->sql = "SELECT * FROM " + jet::sql::JetName(o->table);
    Query(*o);
  });
  AddCommand(*jet, "shell",
             "Read statements from standard input, each ended by ';' (line editing on a "
             "terminal; EXIT ends): a SELECT prints its rows, anything else runs; .tables, "
             ".schema, .mode csv|list|box and .headers on|off as in sqlite3",
             o, false)
      ->callback([o] { Shell(*o); });
  CLI::App* tables = AddCommand(*jet, "tables",
                                "List the table names, one a line, in the "
                                "engine's order (the engine's own MSys tables with --system)",
                                o, false);
  tables->add_flag("--system", o->system, "list the engine's own MSys tables too");
  tables->callback([o] { Tables(*o); });
  CLI::App* schema = AddCommand(*jet, "schema",
                                "Print each table in the engine's order as the CREATE TABLE (and "
                                "CREATE INDEX) statements that make it again, keys, uniques and "
                                "defaults included (the MSys tables with --system)",
                                o, false);
  schema->add_flag("--system", o->system, "print the engine's own MSys tables too");
  schema->callback([o] { Schema(*o); });
}

}  // namespace vesk::veskdb
