/*
 * Runs T-SQL scripts against a StatementTarget and prints what comes back. RunScript cuts the text
 * at its GO lines and hands each batch to Run, which parses it, sends the statements one at a time
 * and prints the results of one before sending the next. Failures travel up as exceptions and gain
 * a line number in Run; RunScript reports them and goes on or stops. Variables are dealt with by
 * separate functions that a caller applies to the text beforehand, since the runner itself
 * replaces none.
 */
#include "tools/veskdb/sql_batch.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstddef>
#include <iostream>
#include <string>
#include <vector>

#include "dataaccess/ascii_text.h"
#include "dataaccess/sqlserver/execute/executor.h"
#include "dataaccess/sqlserver/parse/parser.h"
#include "platform/error.h"
#include "tds/server_error.h"
#include "tools/veskdb/commands.h"
#include "tools/veskdb/server_message.h"

namespace vesk::veskdb {

namespace {

constexpr long kVariableNotDefined = 50000;

int LineAt(std::string_view text, std::size_t offset, int first_line) {
  return first_line +
         static_cast<int>(std::count(text.begin(), text.begin() + static_cast<long>(offset), '\n'));
}

}  // namespace

// One pass from left to right: `at` moves past each closing bracket, so a value that itself holds
// $(name) is put in as it is and not expanded again. A "$(" with no ")" after it ends the search,
// and the rest is copied unchanged.
std::string SubstituteVariables(std::string_view text, const Variables& variables) {
  std::string out;
  std::size_t at = 0;
  while (true) {
    const std::size_t open = text.find("$(", at);
    if (open == std::string_view::npos) break;
    const std::size_t close = text.find(')', open + 2);
    if (close == std::string_view::npos) break;
    const std::string_view name = text.substr(open + 2, close - open - 2);
    // The map orders its keys by exact spelling, so find() would miss another letter case; hence
    // the search through the entries.
    const auto found = std::find_if(variables.begin(), variables.end(), [name](const auto& v) {
      return EqualsIgnoreCase(v.first, name);
    });
    if (found == variables.end()) {
      throw Error(kVariableNotDefined,
                  fmt::format("'{}' scripting variable not defined: give it with -v {}=VALUE.",
                              name, name));
    }
    out.append(text.substr(at, open - at));
    out += found->second;
    at = close + 1;
  }
  out.append(text.substr(at));
  return out;
}

bool ApplySetvar(std::string_view line, Variables& variables) {
  const std::string_view text = Trim(line);
  constexpr std::string_view kCommand = ":setvar";
  if (text.size() < kCommand.size() ||
      !EqualsIgnoreCase(text.substr(0, kCommand.size()), kCommand)) {
    return false;
  }
  // Another word that only begins so (":setvariable") is no :setvar line.
  if (text.size() > kCommand.size() && text[kCommand.size()] != ' ' &&
      text[kCommand.size()] != '\t') {
    return false;
  }
  const std::string_view rest = Trim(text.substr(kCommand.size()));
  const std::size_t blank = rest.find_first_of(" \t");
  const std::string_view name = rest.substr(0, blank);
  const bool name_ok = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
  });
  if (!name_ok) {
    throw Error(errnum::kInvalidArgument,
                fmt::format("Bad :setvar line \"{}\": give :setvar NAME VALUE.", text));
  }
  // A name with nothing after it gets an empty value, so its $(name) then disappears from the
  // text.
  std::string value(blank == std::string_view::npos ? "" : Trim(rest.substr(blank)));
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
    std::string unquoted;
    // The outer quotes are skipped and a doubled one gives one: "a""b" with its quotes becomes
    // a"b.
    for (std::size_t i = 1; i + 1 < value.size(); ++i) {
      unquoted += value[i];
      if (value[i] == '"' && value[i + 1] == '"') ++i;
    }
    value = unquoted;
  }
  // The names ignore letter case: a new value replaces the one under any spelling.
  for (auto it = variables.begin(); it != variables.end();) {
    it = EqualsIgnoreCase(it->first, name) ? variables.erase(it) : std::next(it);
  }
  variables[std::string(name)] = value;
  return true;
}

// The line break is copied even where the line was a :setvar, so such a line leaves an empty one
// behind. A last line without a break gets none added.
std::string TakeSetvarLines(std::string_view text, Variables& variables) {
  std::string out;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    const bool last = end == std::string_view::npos;
    if (last) end = text.size();
    if (!ApplySetvar(text.substr(at, end - at), variables)) out.append(text.substr(at, end - at));
    if (!last) out += '\n';
    at = end + 1;
  }
  return out;
}

// What looks like GO but has a bad count, such as "GO 0" or "GO x", is no GO line, so it stays in
// the batch as ordinary text; "go 3" in any letter case gives 3.
std::optional<long> GoCount(std::string_view line) {
  const std::string_view text = Trim(line);
  if (text.size() < 2 || !EqualsIgnoreCase(text.substr(0, 2), "GO")) return std::nullopt;
  if (text.size() == 2) return 1;
  if (text[2] != ' ' && text[2] != '\t') return std::nullopt;
  const std::string_view count = Trim(text.substr(3));
  // Nine digits at most: a count that large is a mistake, not a wish.
  if (count.empty() || count.size() > 9 ||
      count.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  // Nine digits fit a 32-bit long, so the conversion cannot overflow; the digit check above keeps
  // out signs.
  const long n = std::stol(std::string(count));
  if (n < 1) return std::nullopt;
  return n;
}

void ReportFailure(const Error& error) {
  if (const auto* message = dynamic_cast<const ServerMessageError*>(&error)) {
    std::cerr << FormatServerMessage(*message);
  } else {
    std::cerr << "veskdb: " << error.Description() << " (" << error.Number() << ")\n";
  }
}

// In "SELECT 1\nGO 2\nSELECT 2" the GO line starts at 9 and ends at 13, so the text before 9 runs
// twice; batch_start becomes 14 and the rest runs once, after the loop.
int BatchRunner::RunScript(std::string_view text, bool stop_on_error) {
  int status = 0;
  const auto run = [&](std::string_view batch) {
    try {
      // Lines are counted from the batch's first, as sqlcmd and the server count them.
      Run(batch, 1);
    } catch (const Error& e) {
      ReportFailure(e);
      // Thrown from the handler, so it leaves RunScript at once, also out of the repeats of a GO
      // count; the message is already printed by then.
      if (stop_on_error) throw StatusOnly{1};
      status = 1;
    }
  };
  std::size_t batch_start = 0;
  std::size_t at = 0;
  while (at <= text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    if (const std::optional<long> count = GoCount(text.substr(at, end - at))) {
      for (long i = 0; i < *count; ++i) run(text.substr(batch_start, at - batch_start));
      batch_start = end + 1;
    }
    at = end + 1;
  }
  if (batch_start < text.size()) run(text.substr(batch_start));
  return status;
}

// The stand-in raises ADO's HRESULT-style numbers; a failure names the number the server
// gives its message, as a client over TDS sees it (208, 102, 2627, ...).
ServerMessageError AsServerError(const Error& error, const std::string& text) {
  const tds::ServerMessage message = tds::MessagesFor(error).front();
  return ServerMessageError(message.number, message.severity, message.state, 0, text);
}

void SessionTarget::Run(const sqlserver::Statement& statement, std::string_view,
                        std::vector<sqlserver::ResultSet>& results) {
  try {
    sqlserver::RunStatement(session_, statement, results);
  } catch (const Error& e) {
    // Rethrown as a server message so that Run takes the branch that works out the line in the
    // batch.
    throw AsServerError(e, e.Description());
  }
}

bool SessionTarget::RollBackOpenTransaction() {
  if (!session_.InTransaction()) return false;
  session_.RollbackTransaction();
  return true;
}

void BatchRunner::Print(const std::vector<sqlserver::ResultSet>& results) {
  for (const sqlserver::ResultSet& result : results) {
    // first_result_ lives as long as the runner, so the blank line also parts the results of
    // different statements and batches.
    if (!first_result_) out_ << '\n';
    if (style_.csv) {
      WriteCsv(out_, result,
               CsvStyle{style_.separator.empty() ? "," : style_.separator, style_.header});
    } else {
      WriteAligned(out_, result,
                   AlignedStyle{style_.separator.empty() ? " " : style_.separator, style_.header,
                                style_.trim});
    }
    first_result_ = false;
  }
  out_.flush();
}

void BatchRunner::Run(std::string_view text, int first_line) {
  std::vector<std::size_t> starts;
  std::vector<sqlserver::Statement> statements;
  try {
    statements = sqlserver::ParseBatch(text, &starts);
  } catch (const Error& e) {
    const int parsed_to = e.Position() ? e.Position()->line + first_line - 1 : first_line;
    std::vector<sqlserver::ResultSet> results;
    try {
      if (!target_.RunUnparsed(text, results)) {
        throw AsServerError(e, e.Description()).At(parsed_to, "Nothing in the batch ran.");
      }
    } catch (const ServerMessageError& refused) {
      // A driver that does not hand on the server's line (FreeTDS through unixODBC) leaves
      // the line where our parser stopped, most often the server's.
      if (refused.Line() > 0) throw;
      throw refused.At(parsed_to);
    }
    Print(results);
    return;
  }
  for (std::size_t i = 0; i < statements.size(); ++i) {
    const std::size_t end = i + 1 < statements.size() ? starts[i + 1] : text.size();
    std::vector<sqlserver::ResultSet> results;
    try {
      target_.Run(statements[i], text.substr(starts[i], end - starts[i]), results);
    } catch (const ServerMessageError& message) {
      // The statement went alone: a line the server names counts from its first.
      const int line = LineAt(text, starts[i], first_line) + std::max(message.Line(), 1) - 1;
      throw message.At(line, i + 1 < statements.size()
                                 ? "The statements after it in the batch did not run."
                                 : "");
    } catch (const Error& e) {
      // The driver's own failure (a lost connection, a timeout): no server message.
      const int line = LineAt(text, starts[i], first_line);
      throw Error(e.Number(), i + 1 < statements.size()
                                  ? fmt::format("{} (line {}; the statements after it did not run)",
                                                e.Description(), line)
                                  : fmt::format("{} (line {})", e.Description(), line));
    }
    Print(results);
  }
}

}  // namespace vesk::veskdb
