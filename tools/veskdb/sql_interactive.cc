#include "tools/veskdb/sql_interactive.h"

#include <iostream>
#include <optional>
#include <string>

#include "dataaccess/ascii_text.h"
#include "platform/error.h"
#include "tools/veskdb/line_input.h"
#include "tools/veskdb/sql_batch.h"

namespace vesk::veskdb {

int RunInteractive(BatchRunner& runner, Variables variables, bool stop_on_error) {
  int status = 0;
  std::string batch;
  int in_batch = 1;  // the prompt's number: the line's place in the batch, as sqlcmd counts
  const auto run = [&]() -> bool {
    try {
      // Lines are counted from the batch's first, as sqlcmd and the server count them.
      runner.Run(SubstituteVariables(batch, variables), 1);
    } catch (const Error& e) {
      ReportFailure(e);
      status = 1;
      if (stop_on_error) return false;
    }
    return true;
  };
  while (std::optional<std::string> line = ReadLine(std::to_string(in_batch) + "> ")) {
    if (IsExitLine(*line)) {
      batch.clear();
      break;
    }
    try {
      if (ApplySetvar(*line, variables)) continue;
    } catch (const Error& e) {
      ReportFailure(e);
      status = 1;
      if (stop_on_error) return status;
      continue;
    }
    if (const std::optional<long> count = GoCount(*line)) {
      bool go_on = true;
      for (long i = 0; i < *count && go_on; ++i) go_on = run();
      batch.clear();
      in_batch = 1;
      if (!go_on) return status;
      continue;
    }
    batch += *line;
    batch += '\n';
    ++in_batch;
  }
  if (!Trim(batch).empty()) run();
  return status;
}

}  // namespace vesk::veskdb
