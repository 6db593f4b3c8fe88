#pragma once

// The accepting side: one thread per client, a bound on how many at once, and an orderly
// stop that ends every connection (rolling back what it left open) before it returns.

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tds/server_config.h"

namespace vesk::tds {

struct ListenAddress {
  std::string host = "127.0.0.1";
  int port = 1433;  // 0: any free port
};

// "HOST:PORT", "[V6]:PORT" or "HOST" (port 1433). Throws vesk::Error for anything else.
ListenAddress ParseListenAddress(const std::string& text);
// A numeric address with its port, as ParseListenAddress reads it back: an IPv6 address
// in brackets ("[::1]:1433"), since its own colons would hide where the port starts.
std::string AddressText(const std::string& host, int port);
// 127.0.0.0/8 and ::1, by numeric address.
bool IsLoopback(const std::string& host);

class Listener {
 public:
  Listener(ServerConfig config, int max_connections, LogSink log);
  ~Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  // Binds and listens; returns the port (the one chosen when asked for 0).
  int Bind(const ListenAddress& address);
  // Serves until `stop_fd` becomes readable, then ends every connection and returns.
  void Serve(int stop_fd);

 private:
  using Clock = std::chrono::steady_clock;
  void Accept();
  void ServeClient(int id, int fd, std::string peer);
  // How long the listener may sleep before a handshake runs out or a pause ends; -1: no
  // limit. Called with mutex_ held.
  int NextWakeMs(Clock::time_point now) const;
  // Ends every connection whose login is not answered by its deadline (and a little
  // grace for the connection's own timeout to say so first): a TLS handshake or a slowed
  // login is bounded by this alone. Called with mutex_ held.
  void EndLateHandshakes(Clock::time_point now);
  // Joins the threads of connections that have ended; called with mutex_ held.
  void Reap();

  ServerConfig config_;
  int max_connections_;
  LogSink log_;
  int listen_fd_ = -1;

  std::mutex mutex_;
  std::condition_variable all_gone_;
  std::set<int> clients_;
  int active_ = 0;
  int next_id_ = 0;
  std::map<int, std::thread> threads_;
  std::vector<int> finished_;
  struct Handshaking {
    Clock::time_point deadline;
    std::string peer;
  };
  std::map<int, Handshaking> handshakes_;  // by descriptor, until the login is answered
  // Out of descriptors: the listener is not polled until then, rather than failing to
  // accept in a busy loop.
  Clock::time_point accept_paused_until_{};
  bool accept_paused_ = false;
};

}  // namespace vesk::tds
