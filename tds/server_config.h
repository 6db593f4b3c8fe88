#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "tds/login_throttle.h"
#include "tds/packet.h"
#include "tds/tls_context.h"

namespace vesk::tds {

struct ServerConfig {
  std::string instance_folder;
  std::string server_name;  // host\NAME, as messages name the server
  Limits limits;            // per request; limits.idle bounds the wait for a login
  // What a reply may hold before it is sent to the client.
  std::size_t output_buffer = kDefaultOutputBuffer;
  // How long a connection may take from its accept to the reply to its login.
  std::chrono::milliseconds login_deadline{std::chrono::seconds(30)};
  // Slows repeated failed logins; none: not slowed.
  std::shared_ptr<LoginThrottle> throttle;
  // How long a statement may wait for a lock or run; 0 waits without limit, as a real
  // server does until a client sets LOCK_TIMEOUT.
  long lock_timeout_seconds = 0;
  // After login a client may stay quiet this long between requests.
  std::chrono::milliseconds session_idle{std::chrono::hours(8)};
  // The certificate and key; none: the server offers no encryption.
  std::shared_ptr<const TlsContext> tls;
  // Every connection encrypted, or refused (needs `tls`).
  bool require_encryption = false;
};

// The server's log: one line per event, never a password.
using LogSink = std::function<void(const std::string& line)>;

}  // namespace vesk::tds
