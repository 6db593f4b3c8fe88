/*
 * Collects lines into a batch, runs it at each GO, and turns errors into a printed message and a
 * remembered status, counting lines for the whole input and for the batch separately.
 */
#include "tools/veskdb/sql_interactive.h"

#include <iostream>
#include <optional>
#include <string>

#include "dataaccess/ascii_text.h"
#include "platform/error.h"
#include "tools/veskdb/line_input.h"

namespace vesk::veskdb {

int RunInteractive(BatchRunner& runner, const Variables& variables, bool stop_on_error) {
  int status = 0;
  std::string batch;
  int batch_line = 1;
  int line_number = 1;
  int in_batch = 1;  // the prompt's number: the line's place in the batch, as sqlcmd counts
  const auto run = [&]() -> bool {
    try {
      runner.Run(SubstituteVariables(batch, variables), batch_line);
    } catch (const Error& e) {
      std::cerr << "veskdb: " << e.Description() << " (" << e.Number() << ")\n";
      status = 1;
      if (stop_on_error) return false;
    }
    return true;
  };
  while (std::optional<std::string> line = ReadLine(std::to_string(in_batch) + "> ")) {
    if (IsExitLine(*line)) {
      // Drops the unfinished batch, which the check after the loop would otherwise run.
      batch.clear();
      break;
    }
    if (IsGoLine(*line)) {
      const bool go_on = run();
      batch.clear();
      batch_line = line_number + 1;
      in_batch = 1;
      ++line_number;
      if (!go_on) return status;
      continue;
    }
    batch += *line;
    batch += '\n';
    ++line_number;
    ++in_batch;
  }
  if (!Trim(batch).empty()) run();
  return status;
}

}  // namespace vesk::veskdb
