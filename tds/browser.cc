#include "tds/browser.h"

#include <fmt/format.h>
#include <netdb.h>
#include <poll.h>

#include <cerrno>
#include <cstring>

#include "dataaccess/sqlserver/values/text_util.h"
#include "net/socket.h"
#include "platform/error.h"
#include "tds/bind_address.h"

namespace vesk::tds {

namespace {

constexpr std::uint8_t kBroadcastEx = 0x02;
constexpr std::uint8_t kUnicastEx = 0x03;
constexpr std::uint8_t kUnicastInstance = 0x04;
constexpr std::uint8_t kServerResponse = 0x05;
constexpr std::size_t kMaxInstanceName = 32;

}  // namespace

Bytes BrowserReply(const Bytes& request, const BrowserInstance& instance) {
  if (request.empty()) return {};
  const std::uint8_t kind = request[0];
  if (kind == kUnicastInstance) {
    // The name, up to its terminating zero (which some clients leave out).
    std::string name;
    for (std::size_t i = 1; i < request.size() && request[i] != 0; ++i) {
      name += static_cast<char>(request[i]);
    }
    // A query for some other instance gets silence, not an error, so the client hears only from a
    // server that has the name.
    if (name.size() > kMaxInstanceName || !sqlserver::SameName(name, instance.instance_name)) {
      return {};
    }
  } else if (kind != kBroadcastEx && kind != kUnicastEx) {
    return {};
  }
  const std::string data =
      fmt::format("ServerName;{};InstanceName;{};IsClustered;No;Version;16.0.1000.6;tcp;{};;",
                  instance.server_name, instance.instance_name, instance.tcp_port);
  // The text length follows the type byte, low byte first: 300 characters give 2C 01.
  Bytes reply = {kServerResponse, static_cast<std::uint8_t>(data.size()),
                 static_cast<std::uint8_t>(data.size() >> 8)};
  reply.insert(reply.end(), data.begin(), data.end());
  return reply;
}

Browser::~Browser() {
  if (fd_ >= 0) net::Close(fd_);
}

int Browser::Bind(const ListenAddress& address) {
  const BoundSocket bound = BindAddress(address, SOCK_DGRAM);
  fd_ = bound.fd;
  return bound.port;
}

void Browser::Serve(int stop_fd) {
  std::uint8_t buffer[1024];
  for (;;) {
    pollfd p[2] = {{fd_, POLLIN, 0}, {stop_fd, POLLIN, 0}};
    if (net::Poll(p, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Stop is looked at before the socket, so a steady flow of queries cannot delay it.
    if (p[1].revents != 0) return;
    sockaddr_storage from{};
    socklen_t length = sizeof from;
    const ssize_t n = net::ReceiveFrom(fd_, buffer, sizeof buffer, from, length);
    // An empty datagram or a failed receive costs one turn of the loop, not the service.
    if (n <= 0) continue;
    const Bytes reply = BrowserReply(Bytes(buffer, buffer + n), instance_);
    if (!reply.empty()) {
      net::SendTo(fd_, reply.data(), reply.size(), from, length);
    }
  }
}

}  // namespace vesk::tds
