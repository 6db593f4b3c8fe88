#pragma once

// Runs T-SQL text on a session as sqlcmd runs a script: batches separated by GO lines,
// $(name) scripting variables replaced first, each result set printed as it comes.

#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "dataaccess/sqlserver/server/session.h"
#include "platform/error.h"
#include "tools/veskdb/aligned.h"
#include "tools/veskdb/csv.h"
#include "tools/veskdb/server_message.h"

namespace vesk::veskdb {

using Variables = std::map<std::string, std::string>;

// `text` with each $(name) replaced by its value; an unknown name fails, as in sqlcmd.
// Variable names ignore letter case.
std::string SubstituteVariables(std::string_view text, const Variables& variables);

// A ":setvar NAME VALUE" line (VALUE may be in double quotes, "" within them one "), as
// sqlcmd takes it: sets NAME in `variables` and gives true; false for any other line. A
// malformed :setvar line fails.
bool ApplySetvar(std::string_view line, Variables& variables);

// `text` with its :setvar lines applied to `variables` and blanked, so that the other
// lines keep their numbers. Each value holds for the whole script.
std::string TakeSetvarLines(std::string_view text, Variables& variables);

// How many times a GO line runs the batch it ends: 1 for "GO", n for "GO n" (n >= 1, as
// sqlcmd takes it); nullopt when `line` is no GO line.
std::optional<long> GoCount(std::string_view line);
// Whether `line` is a GO line, which ends a batch.
inline bool IsGoLine(std::string_view line) { return GoCount(line).has_value(); }

// Where the statements run: the instance in this process, or a server reached over TDS.
class StatementTarget {
 public:
  virtual ~StatementTarget() = default;
  // Runs one statement of a batch; `text` is its own text. Throws vesk::Error.
  virtual void Run(const sqlserver::Statement& statement, std::string_view text,
                   std::vector<sqlserver::ResultSet>& results) = 0;
  // Runs a batch that the local parser refused, whole, when the target has a parser of its
  // own that may know more (a server); false when the local refusal stands.
  virtual bool RunUnparsed(std::string_view text, std::vector<sqlserver::ResultSet>& results) = 0;
  // Rolls back a transaction that the statements left open; true when there was one.
  virtual bool RollBackOpenTransaction() = 0;
};

// The instance in this process.
class SessionTarget final : public StatementTarget {
 public:
  explicit SessionTarget(sqlserver::Session& session) : session_(session) {}
  void Run(const sqlserver::Statement& statement, std::string_view text,
           std::vector<sqlserver::ResultSet>& results) override;
  bool RunUnparsed(std::string_view, std::vector<sqlserver::ResultSet>&) override { return false; }
  bool RollBackOpenTransaction() override;

 private:
  sqlserver::Session& session_;
};

// `error` under the number, level and state the server gives its message (as over TDS),
// with `text`.
ServerMessageError AsServerError(const Error& error, const std::string& text);

// Says on standard error that a batch failed, and why: a server's message as sqlcmd
// prints it, anything else as veskdb's own failures.
void ReportFailure(const Error& error);

// How result sets are printed: aligned columns as sqlcmd prints them, or CSV.
struct OutputStyle {
  bool csv = false;
  std::string separator;  // empty: the format's own, a blank or a comma
  bool header = true;
  bool trim = false;  // -W, for the aligned columns
};

class BatchRunner {
 public:
  BatchRunner(StatementTarget& target, std::ostream& out, OutputStyle style)
      : target_(target), out_(out), style_(std::move(style)) {}

  // Runs every statement of `text`, whose first line is line `first_line` of the input.
  // A failing statement throws with its line added, and says that the statements after it
  // did not run; a batch that does not parse runs not at all.
  void Run(std::string_view text, int first_line = 1);
  // Runs a script: the batches between GO lines, one after another (a batch ended by
  // "GO n" n times). A failing batch is reported and the next one run, as sqlcmd does;
  // with `stop_on_error` (-b) the failure, reported, ends the script instead (StatusOnly
  // is thrown). Gives 1 when a batch failed, else 0.
  int RunScript(std::string_view text, bool stop_on_error);

 private:
  void Print(const std::vector<sqlserver::ResultSet>& results);

  StatementTarget& target_;
  std::ostream& out_;
  OutputStyle style_;
  bool first_result_ = true;
};

}  // namespace vesk::veskdb
