#pragma once

#include "tds/listener.h"

namespace vesk::tds {

struct BoundSocket {
  int fd = -1;
  int port = 0;  // the one chosen when asked for 0
};

// A socket of `type` (SOCK_STREAM, SOCK_DGRAM) bound to a numeric address. Throws
// vesk::Error with the system's reason.
BoundSocket BindAddress(const ListenAddress& address, int type);

}  // namespace vesk::tds
