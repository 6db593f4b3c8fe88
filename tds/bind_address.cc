/*
 * Turns a numeric host and port into a bound socket, which for a stream also listens, and reports
 * the port actually in use.
 */
#include "tds/bind_address.h"

#include <fmt/format.h>
#include <netdb.h>

#include <cerrno>
#include <cstring>

#include "net/socket.h"
#include "platform/error.h"

namespace vesk::tds {

BoundSocket BindAddress(const ListenAddress& address, int type) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = type;
  // The numeric flags keep getaddrinfo from looking names up, so a host name fails at once instead
  // of waiting on DNS.
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV | AI_PASSIVE;
  addrinfo* found = nullptr;
  const std::string port = std::to_string(address.port);
  if (getaddrinfo(address.host.c_str(), port.c_str(), &hints, &found) != 0 || found == nullptr) {
    throw Error(errnum::kInvalidArgument,
                fmt::format("'{}' is not a numeric address to listen on.", address.host));
  }
  const int fd = net::OpenSocket(found->ai_family, found->ai_socktype, 0);
  if (fd >= 0 && type == SOCK_STREAM) net::SetReuseAddress(fd);
  // Each step runs only if the one before it succeeded, so errno belongs to the first failure.
  const bool bound = fd >= 0 && net::Bind(fd, found->ai_addr, found->ai_addrlen) == 0 &&
                     (type != SOCK_STREAM || net::Listen(fd) == 0);
  // Kept now because freeaddrinfo and Close may overwrite errno before the message is built.
  const int saved = errno;
  freeaddrinfo(found);
  if (!bound) {
    if (fd >= 0) net::Close(fd);
    throw Error(errnum::kInvalidArgument, fmt::format("Cannot listen on {}:{}: {}.", address.host,
                                                      address.port, std::strerror(saved)));
  }
  return {fd, net::LocalPort(fd)};
}

}  // namespace vesk::tds
