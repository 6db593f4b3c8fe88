/*
 * Opens a connection to the data or the master database and, when the provider is missing, retries
 * once with the older one, whose name stays in the caller's variable so that later opens start
 * from it.
 */
#include "app/open_sequence.h"

#include "app/connection_strings.h"
#include "dataaccess/ado_errors.h"
#include "platform/error.h"

namespace vesk::app {

std::string BuildConnectionString(routes::SqlDatabase target, const std::string& provider,
                                  const std::string& data_path) {
  return target == routes::SqlDatabase::kData ? BuildDataConnectionString(provider, data_path)
                                              : BuildMasterConnectionString(provider);
}

void OpenSequence(ado::Connection& connection, routes::SqlDatabase target,
                  std::string& g_SQLDBProvider, const std::string& g_DataPath) {
  connection.SetConnectionString(BuildConnectionString(target, g_SQLDBProvider, g_DataPath));
  // Set once: the second attempt reuses this connection object.
  connection.SetCommandTimeout(kCommandTimeoutSeconds);
  try {
    connection.Open("", "", "", ado::adCmdUnspecified);
    return;
  } catch (const Error& e) {
    // Falling back once bounds the retry: the older provider missing too is reported.
    if (e.Number() != ado::adoerr::kProviderNotFound || g_SQLDBProvider == kOlderProvider) throw;
  }
  // Assigned before the rebuild, which reads it; the switch stays even when the second open
  // throws.
  g_SQLDBProvider = kOlderProvider;
  connection.SetConnectionString(BuildConnectionString(target, g_SQLDBProvider, g_DataPath));
  connection.Open("", "", "", ado::adCmdUnspecified);
}

}  // namespace vesk::app
