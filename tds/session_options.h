#pragma once

// SET statements. Drivers send a batch of them after login (tedious, ODBC's options); the
// stand-in has no SET. A batch made only of SET statements is answered here: options set
// to what this server does anyway succeed, LOCK_TIMEOUT sets the session's lock wait, and
// anything else fails with the server's error rather than being silently ignored.

#include <optional>
#include <string_view>

namespace vesk::tds {

struct SetOutcome {
  std::optional<long> lock_timeout_seconds;  // SET LOCK_TIMEOUT, rounded up; 0: no limit
};

// nullopt when the batch is not made only of SET statements. Throws vesk::Error for a SET
// this server cannot honour.
std::optional<SetOutcome> RunSetBatch(std::string_view text);

}  // namespace vesk::tds
