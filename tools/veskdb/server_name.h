#pragma once

// The -S value as sqlcmd reads it: host, host,port or host\NAME, with an optional
// "tcp:" in front. "." and "(local)" are this machine.

#include <optional>
#include <string>

namespace vesk::veskdb {

struct ServerName {
  std::string host;      // as given; "." and "(local)" already made "localhost"
  std::string instance;  // NAME of host\NAME; empty for the default instance
  std::optional<int> port;

  // Whether the host is this machine.
  bool IsLocal() const;
};

// Throws CLI::ValidationError for a port that is not a number from 1 to 65535 or an
// empty host.
ServerName ParseServerName(const std::string& text);

}  // namespace vesk::veskdb
