#pragma once

#include <istream>

#include "tools/veskdb/sql_batch.h"

namespace vesk::veskdb {

// The interactive mode of veskdb sql: lines are read (with line editing and history on a
// terminal) and gathered into a batch until a GO line runs it; EXIT or QUIT ends, and so
// does the end of the input, which runs what was gathered. A failing batch is reported and
// the next one is read, unless `stop_on_error` (-b). Gives the exit status: 1 when a batch
// failed. A :setvar line sets a variable for the batches after it.
int RunInteractive(BatchRunner& runner, Variables variables, bool stop_on_error);

}  // namespace vesk::veskdb
