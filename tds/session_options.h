#pragma once

// SET statements. Drivers send a batch of them after login (tedious, ODBC's options); the
// stand-in has no SET. A batch made only of SET statements is answered here: options set
// to what this server does anyway succeed, the date settings change the session's,
// LOCK_TIMEOUT sets the session's lock wait, and
// anything else fails with the server's error rather than being silently ignored.

#include <optional>
#include <string_view>

#include "dataaccess/sqlserver/languages.h"

namespace vesk::tds {

struct SetOutcome {
  std::optional<long> lock_timeout_seconds;  // SET LOCK_TIMEOUT, rounded up; 0: no limit
};

// nullopt when the batch is not made only of SET statements. LANGUAGE, DATEFORMAT and
// DATEFIRST change `dates`. Throws vesk::Error for a SET this server cannot honour.
std::optional<SetOutcome> RunSetBatch(std::string_view text, sqlserver::DateSettings& dates);

}  // namespace vesk::tds
