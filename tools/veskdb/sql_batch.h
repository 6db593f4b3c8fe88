#pragma once

// Runs T-SQL text on a session as sqlcmd runs a script: batches separated by GO lines,
// $(name) scripting variables replaced first, each result set printed as it comes.

#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "dataaccess/sqlserver/session.h"
#include "tools/veskdb/csv.h"

namespace vesk::veskdb {

using Variables = std::map<std::string, std::string>;

// `text` with each $(name) replaced by its value; an unknown name fails, as in sqlcmd.
// Variable names ignore letter case.
std::string SubstituteVariables(std::string_view text, const Variables& variables);

// Whether `line` is a GO line, which ends a batch.
bool IsGoLine(std::string_view line);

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

class BatchRunner {
 public:
  BatchRunner(StatementTarget& target, std::ostream& out, CsvStyle style)
      : target_(target), out_(out), style_(std::move(style)) {}

  // Runs every statement of `text`, whose first line is line `first_line` of the input.
  // A failing statement throws with its line added, and says that the statements after it
  // did not run; a batch that does not parse runs not at all.
  void Run(std::string_view text, int first_line = 1);
  // Runs a script: the batches between GO lines, one after another, up to the first that
  // fails.
  void RunScript(std::string_view text);

 private:
  void Print(const std::vector<sqlserver::ResultSet>& results);

  StatementTarget& target_;
  std::ostream& out_;
  CsvStyle style_;
  bool first_result_ = true;
};

}  // namespace vesk::veskdb
