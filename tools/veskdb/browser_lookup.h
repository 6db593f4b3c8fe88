#pragma once

// Asks the SQL Server Browser of a host which TCP port a named instance listens on, as
// clients given host\NAME do (SSRP over UDP).

#include <string>

namespace vesk::veskdb {

inline constexpr int kBrowserPort = 1434;

// The browser's port: VESK_SQL_BROWSER_PORT when set (a test's own browser), else 1434.
int BrowserPortFromEnvironment();

// The TCP port of `instance` on `host`. Throws vesk::Error when the host cannot be
// resolved, no browser answers (after a few tries), or the answer names no TCP port.
int LookUpInstancePort(const std::string& host, const std::string& instance, int browser_port);

// The TCP port in a browser's answer text ("ServerName;H;InstanceName;N;...;tcp;1433;;")
// for `instance` (letter case ignored); 0 when the answer has none.
int PortInBrowserAnswer(const std::string& answer, const std::string& instance);

}  // namespace vesk::veskdb
