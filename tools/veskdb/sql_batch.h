#pragma once

// Runs T-SQL text on a session as sqlcmd runs a script: batches separated by GO lines,
// $(name) scripting variables replaced first, each result set printed as it comes.

#include <map>
#include <ostream>
#include <string>
#include <string_view>

#include "dataaccess/sqlserver/session.h"
#include "tools/veskdb/csv.h"

namespace vesk::veskdb {

using Variables = std::map<std::string, std::string>;

// `text` with each $(name) replaced by its value; an unknown name fails, as in sqlcmd.
// Variable names ignore letter case.
std::string SubstituteVariables(std::string_view text, const Variables& variables);

// Whether `line` is a GO line, which ends a batch.
bool IsGoLine(std::string_view line);

class BatchRunner {
 public:
  BatchRunner(sqlserver::Session& session, std::ostream& out, CsvStyle style)
      : session_(session), out_(out), style_(std::move(style)) {}

  // Runs every statement of `text`, whose first line is line `first_line` of the input.
  // A failing statement throws with its line added, and says that the statements after it
  // did not run; a batch that does not parse runs not at all.
  void Run(std::string_view text, int first_line = 1);
  // Runs a script: the batches between GO lines, one after another, up to the first that
  // fails.
  void RunScript(std::string_view text);

 private:
  sqlserver::Session& session_;
  std::ostream& out_;
  CsvStyle style_;
  bool first_result_ = true;
};

}  // namespace vesk::veskdb
