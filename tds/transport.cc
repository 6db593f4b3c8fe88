/*
 * Waits for and moves raw bytes on a client's socket, retrying interrupted calls and reporting a
 * break or a timeout as ProtocolError. ReadSome relies on the socket's own receive timeout and
 * polls through WaitForInput before each receive where that timeout is not in force.
 */
#include "tds/transport.h"

#include <cerrno>

#include "net/socket.h"
#include "tds/bytes.h"

namespace vesk::tds {

void WaitForInput(int fd, std::chrono::milliseconds wait) {
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    const int ready = net::Poll(&p, 1, static_cast<int>(wait.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) throw ProtocolError("the connection broke");
    if (ready == 0) throw ProtocolError("the client sent nothing in time");
    return;
  }
}

std::size_t SocketTransport::ReadSome(std::uint8_t* data, std::size_t size,
                                      std::chrono::milliseconds wait) {
  // A zero timeout would mean no limit at all; a descriptor that is no socket has none.
  if (wait != receive_timeout_ && wait.count() > 0) {
    // A failed call stores zero, which makes timed false below and lets the next read try again.
    receive_timeout_ = net::SetReceiveTimeout(fd_, wait) == 0 ? wait : std::chrono::milliseconds(0);
  }
  const bool timed = wait.count() > 0 && receive_timeout_ == wait;
  for (;;) {
    if (!timed) WaitForInput(fd_, wait);
    const ssize_t n = net::Receive(fd_, data, size, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && timed && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      throw ProtocolError("the client sent nothing in time");
    }
    if (n < 0) throw ProtocolError("the connection broke");
    return static_cast<std::size_t>(n);
  }
}

void SocketTransport::WriteAll(const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = net::Send(fd_, data, size);
    if (n < 0 && errno == EINTR) continue;
    // Zero counts as a failure too, since a send without progress would keep this loop running for
    // ever.
    if (n <= 0) throw ProtocolError("the client stopped reading");
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

}  // namespace vesk::tds
