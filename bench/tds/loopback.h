#pragma once

// Loopback TCP for the latency floor and the byte-counting relay.

#include <atomic>
#include <cstddef>
#include <thread>

namespace vesk::bench {

// A socket listening on 127.0.0.1 at a free port.
int ListenLoopback(int& port);
int ConnectLoopback(int port);
// Both throw on a closed or failed socket.
void ReadExactly(int fd, char* data, std::size_t size);
void WriteAll(int fd, const char* data, std::size_t size);

// Forwards one client to 127.0.0.1:`target` and counts the bytes of each direction.
class CountingRelay {
 public:
  explicit CountingRelay(int target);
  ~CountingRelay();
  CountingRelay(const CountingRelay&) = delete;
  CountingRelay& operator=(const CountingRelay&) = delete;

  int port() const { return port_; }
  std::size_t to_server() const { return to_server_; }
  std::size_t to_client() const { return to_client_; }

 private:
  int listener_ = -1;
  int port_ = 0;
  int target_;
  std::atomic<std::size_t> to_server_{0}, to_client_{0};
  std::thread thread_;
};

}  // namespace vesk::bench
