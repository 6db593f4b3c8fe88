#include "bench/tds/loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string>

namespace vesk::bench {

namespace {

sockaddr_in Loopback(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

// Turns off Nagle's algorithm, so small writes go out at once instead of waiting for earlier data
// to be acknowledged.
void NoDelay(int fd) {
  const int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

}  // namespace

int ListenLoopback(int& port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Port 0 makes the kernel choose a free port, which getsockname reads back below.
  sockaddr_in a = Loopback(0);
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 4) != 0) {
    throw std::runtime_error("cannot listen on 127.0.0.1");
  }
  socklen_t length = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
  port = ntohs(a.sin_port);
  return fd;
}

int ConnectLoopback(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_in a = Loopback(port);
  if (fd < 0 || connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
    throw std::runtime_error("cannot connect to 127.0.0.1:" + std::to_string(port));
  }
  NoDelay(fd);
  return fd;
}

// One read may return only part of the data, hence the loop. A closed peer (0 bytes) throws just
// like an error, while an interrupted call is repeated.
void ReadExactly(int fd, char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = read(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error("the peer closed the connection");
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

void WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error("writing to the peer failed");
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

CountingRelay::CountingRelay(int target) : target_(target) {
  // Listening starts before the thread does, so port() is valid and a client can connect as soon
  // as the constructor returns, even if accept has not been reached.
  listener_ = ListenLoopback(port_);
  thread_ = std::thread([this] {
    const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) return;
    NoDelay(client);
    int server = -1;
    try {
      server = ConnectLoopback(target_);
    } catch (const std::exception&) {
      close(client);
      return;
    }
    pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
    char buffer[65536];
    for (;;) {
      if (poll(fds, 2, -1) < 0 && errno != EINTR) break;
      bool done = false;
      for (int i = 0; i < 2 && !done; ++i) {
        if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
        const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
        // The end of either direction ends the whole relay; one half is not kept open for the
        // other.
        if (n <= 0) {
          done = true;
          break;
        }
        // Counted before it is passed on, so that a reply read in full is counted in full.
        (i == 0 ? to_server_ : to_client_) += static_cast<std::size_t>(n);
        try {
          // Index 1 - i is the opposite socket: what the client (0) sent goes to the server (1),
          // and the reverse.
          WriteAll(fds[1 - i].fd, buffer, static_cast<std::size_t>(n));
        } catch (const std::exception&) {
          done = true;
        }
      }
      if (done) break;
    }
    close(client);
    close(server);
  });
}

CountingRelay::~CountingRelay() {
  // Unblocks an accept that never came.
  shutdown(listener_, SHUT_RDWR);
  close(listener_);
  // Returns only when the forwarding loop has ended, so the client must disconnect before the
  // relay is destroyed.
  thread_.join();
}

}  // namespace vesk::bench
