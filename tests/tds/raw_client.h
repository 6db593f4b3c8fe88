#pragma once

// A client that sends whatever bytes a test gives it, for the cases no real client
// would produce.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <vector>

namespace vesk::test_support {

using Bytes = std::vector<std::uint8_t>;

inline Bytes Packet(std::uint8_t type, std::uint8_t status, const Bytes& body) {
  const std::size_t length = body.size() + 8;
  Bytes p = {
      type, status, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length), 0, 0,
      1,    0};
  p.insert(p.end(), body.begin(), body.end());
  return p;
}

// A PRELOGIN as clients send it: version, then the encryption asked for (0: off, 1: on,
// 2: not supported).
inline Bytes Prelogin(std::uint8_t encryption = 0) {
  return Packet(18, 1, {0, 0, 11, 0, 6, 1, 0, 17, 0, 1, 0xFF, 16, 0, 0, 0, 0, 0, encryption});
}

class RawClient {
 public:
  explicit RawClient(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~RawClient() { ::close(fd_); }
  bool connected() const { return connected_; }
  int fd() const { return fd_; }
  void Send(const Bytes& b) { (void)::send(fd_, b.data(), b.size(), MSG_NOSIGNAL); }
  // True when the server closes the connection within `wait`; what it sent is discarded.
  bool ClosedWithin(std::chrono::seconds wait) {
    const auto end = std::chrono::steady_clock::now() + wait;
    char buffer[4096];
    while (std::chrono::steady_clock::now() < end) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) return true;
    }
    return false;
  }
  // The first reply packet's type, or -1.
  int ReplyType() {
    std::uint8_t header[8];
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 5000) <= 0 || ::recv(fd_, header, sizeof header, MSG_WAITALL) != 8) return -1;
    Bytes rest((header[2] << 8 | header[3]) - 8);
    ::recv(fd_, rest.data(), rest.size(), MSG_WAITALL);
    return header[0];
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

}  // namespace vesk::test_support
