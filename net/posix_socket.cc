/*
 * Thin wrappers that hand a caller's descriptor, buffers and addresses straight to the system's
 * socket calls, holding no state of their own. New sockets, accepted connections and probe copies
 * get close-on-exec in the same call that makes them, so a fork and exec in another thread cannot
 * inherit one. Whoever receives a descriptor here owns it and must pass it to Close.
 */
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "net/socket.h"

namespace vesk::net {

int OpenSocket(int family, int type, int protocol) {
  return socket(family, type | SOCK_CLOEXEC, protocol);
}

void Close(int fd) { close(fd); }

void ShutDown(int fd) { shutdown(fd, SHUT_RDWR); }

int Bind(int fd, const sockaddr* address, socklen_t length) { return bind(fd, address, length); }

int Listen(int fd) { return listen(fd, SOMAXCONN); }

int Connect(int fd, const sockaddr* address, socklen_t length) {
  return connect(fd, address, length);
}

// `length` goes in as the room in `peer` and comes back as the address's size, so set it again
// before every call.
int Accept(int listen_fd, sockaddr_storage& peer, socklen_t& length) {
  return accept4(listen_fd, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
}

bool DescriptorsLeft(int fd, int count) {
  std::vector<int> tried;
  bool left = true;
  for (int i = 0; i < count && left; ++i) {
    const int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) {
      left = false;
    } else {
      tried.push_back(copy);
    }
  }
  // The copies stay open until the count is reached, since closing each in turn would only test
  // one free slot. close may change errno, so the failed fcntl's value is kept across the loop.
  const int error = errno;
  for (const int copy : tried) close(copy);
  errno = error;
  return left;
}

int LocalPort(int fd) {
  sockaddr_storage local{};
  socklen_t length = sizeof local;
  getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
  char service[NI_MAXSERV] = {};
  // NI_NUMERICSERV gives the port as digits for IPv4 and IPv6 alike; atoi would turn a service
  // name into 0.
  getnameinfo(reinterpret_cast<sockaddr*>(&local), length, nullptr, 0, service, sizeof service,
              NI_NUMERICSERV);
  return std::atoi(service);
}

void SetReuseAddress(int fd) {
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
}

void SetNoDelay(int fd) {
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

void SetSendTimeout(int fd, std::chrono::seconds timeout) {
  timeval send_timeout{static_cast<time_t>(timeout.count()), 0};
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &send_timeout, sizeof send_timeout);
}

int SetReceiveTimeout(int fd, std::chrono::milliseconds timeout) {
  // The microseconds field must stay below a million, so whole seconds are split off: 1500 ms
  // becomes 1 s and 500000 µs. Zero means waiting without limit.
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timeout);
  const timeval receive_timeout{static_cast<time_t>(seconds.count()),
                                static_cast<suseconds_t>((timeout - seconds).count() * 1000)};
  return setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &receive_timeout, sizeof receive_timeout);
}

int Poll(pollfd* fds, nfds_t count, int timeout_ms) { return poll(fds, count, timeout_ms); }

ssize_t Receive(int fd, void* data, std::size_t size, int flags) {
  return recv(fd, data, size, flags);
}

ssize_t Send(int fd, const void* data, std::size_t size) {
  return send(fd, data, size, MSG_NOSIGNAL);
}

ssize_t ReceiveFrom(int fd, void* data, std::size_t size, sockaddr_storage& from,
                    socklen_t& length) {
  return recvfrom(fd, data, size, 0, reinterpret_cast<sockaddr*>(&from), &length);
}

ssize_t SendTo(int fd, const void* data, std::size_t size, const sockaddr_storage& to,
               socklen_t length) {
  return sendto(fd, data, size, 0, reinterpret_cast<const sockaddr*>(&to), length);
}

}  // namespace vesk::net
