#pragma once

// The byte stream under the TDS packets: a plain socket, or TLS over it once a client
// asked for encryption.

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace vesk::tds {

class Transport {
 public:
  virtual ~Transport() = default;
  // Some bytes, at most `size`; 0 when the peer closed the stream. Throws ProtocolError
  // when nothing came within `wait` (an idle or half-open client) or the stream broke.
  virtual std::size_t ReadSome(std::uint8_t* data, std::size_t size,
                               std::chrono::milliseconds wait) = 0;
  virtual void WriteAll(const std::uint8_t* data, std::size_t size) = 0;
  // The socket underneath, for watching it while a request runs; -1 when there is none.
  virtual int fd() const = 0;
};

// Returns once the socket has bytes to read or the peer closed it; throws ProtocolError
// when nothing came within `wait` or the socket broke.
void WaitForInput(int fd, std::chrono::milliseconds wait);

// A connected socket; the connection owns and closes the descriptor.
class SocketTransport : public Transport {
 public:
  explicit SocketTransport(int fd) : fd_(fd) {}
  std::size_t ReadSome(std::uint8_t* data, std::size_t size,
                       std::chrono::milliseconds wait) override;
  void WriteAll(const std::uint8_t* data, std::size_t size) override;
  int fd() const override { return fd_; }

 private:
  int fd_;
  // The wait the socket's receive timeout is set to; zero while none is set. A session
  // waits as long before every request, so the timeout is set once and each request
  // costs one receive, with no poll before it.
  std::chrono::milliseconds receive_timeout_{0};
};

}  // namespace vesk::tds
