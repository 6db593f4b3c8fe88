#pragma once

// Who may log in, and with what role: the decision on a LOGIN7, apart from the reply that
// tells the client. It checks the password against the instance's logins, slows a client
// that keeps guessing, and keeps a login whose role may not create databases from
// registering one through AttachDBFilename.

#include <string>

#include "dataaccess/sqlserver/server/logins.h"
#include "tds/login7.h"
#include "tds/server_config.h"

namespace vesk::tds {

struct LoginVerdict {
  enum class Outcome {
    kAccepted,
    kUntrusted,     // integrated security: no identity reaches this server over TCP
    kRefused,       // no such login, or a wrong password
    kMayNotAttach,  // AttachDBFilename would register a database the role may not create
  };
  Outcome outcome = Outcome::kRefused;
  sqlserver::LoginRole role = sqlserver::LoginRole::kPublic;
  std::string why;  // for the log, never for the client
  // Set once a run of failures from the address or for the name starts being slowed.
  bool slowed = false;
};

// `address` is the client's, without its port: a guesser's every connection comes from a
// new port. May sleep, for a client that failed before.
LoginVerdict DecideLogin(const Login7& login, const ServerConfig& config,
                         const std::string& address);

}  // namespace vesk::tds
