#pragma once

#include <string>

#include "dataaccess/ado.h"
#include "routes/run_context.h"

namespace vesk::app {

inline constexpr long kCommandTimeoutSeconds = 120;

// The connection string for `target`, in the form `provider` selects.
std::string BuildConnectionString(routes::SqlDatabase target, const std::string& provider,
                                  const std::string& data_path);

// Sets the string built for `target` from the provider of this moment, a command timeout
// of 120 seconds, and opens with empty arguments so that the string carries everything.
// When the provider is not installed (3706) and g_SQLDBProvider is not yet the older
// provider, switches g_SQLDBProvider to it for the rest of the run, rebuilds this
// connection's string and opens again, silently. A 3706 after the switch, and every other
// failure, is thrown to the caller.
void OpenSequence(ado::Connection& connection, routes::SqlDatabase target,
                  std::string& g_SQLDBProvider, const std::string& g_DataPath);

}  // namespace vesk::app
