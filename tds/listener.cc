#include "tds/listener.h"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>

#include "net/socket.h"
#include "platform/error.h"
#include "tds/bind_address.h"
#include "tds/connection.h"
#include "tds/transport.h"

namespace vesk::tds {

namespace {

constexpr long kSendTimeoutSeconds = 60;
// Past its deadline, a handshake's own reads end it; this is the backstop after them.
constexpr auto kHandshakeGrace = std::chrono::seconds(2);
// How long accepting pauses when the process is out of descriptors.
constexpr auto kAcceptPause = std::chrono::milliseconds(250);
// Kept free for the sessions already logged in: each opens its database's journal when it
// writes, and more files for the databases it names, and a flood of new connections must
// not take those from them.
constexpr int kSessionDescriptors = 16;
// Once paused, accepting resumes only with this many free beside them: a session's
// journal closed frees one for a moment, and resuming on it would pause again at once,
// two log lines for each of a session's writes while a flood lasts.
constexpr int kResumeDescriptors = 4;

std::string PeerText(const sockaddr_storage& addr) {
  char host[NI_MAXHOST] = {};
  char port[NI_MAXSERV] = {};
  if (getnameinfo(reinterpret_cast<const sockaddr*>(&addr), sizeof addr, host, sizeof host, port,
                  sizeof port, NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
    return "?";
  }
  return AddressText(host, std::atoi(port));
}

}  // namespace

ListenAddress ParseListenAddress(const std::string& text) {
  ListenAddress a;
  std::string port;
  if (!text.empty() && text.front() == '[') {
    const auto close = text.find(']');
    if (close == std::string::npos) throw Error(errnum::kInvalidArgument, "Bad address: " + text);
    a.host = text.substr(1, close - 1);
    if (close + 1 < text.size()) {
      if (text[close + 1] != ':') throw Error(errnum::kInvalidArgument, "Bad address: " + text);
      port = text.substr(close + 2);
    }
  } else {
    const auto colon = text.rfind(':');
    a.host = text.substr(0, colon);
    if (colon != std::string::npos) port = text.substr(colon + 1);
  }
  if (!port.empty()) {
    if (port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos ||
        std::stoi(port) > 65535) {
      throw Error(errnum::kInvalidArgument, "Bad port in " + text);
    }
    a.port = std::stoi(port);
  }
  if (a.host.empty()) throw Error(errnum::kInvalidArgument, "No host in " + text);
  // A name could resolve beyond loopback behind the user's back, and the loopback rule
  // must judge what is bound: only numbers are taken.
  in6_addr any{};
  if (inet_pton(AF_INET, a.host.c_str(), &any) != 1 &&
      inet_pton(AF_INET6, a.host.c_str(), &any) != 1) {
    throw Error(errnum::kInvalidArgument,
                "Host names are not resolved in " + text +
                    ": give a numeric address (127.0.0.1 or [::1] for loopback).");
  }
  return a;
}

std::string AddressText(const std::string& host, int port) {
  if (host.find(':') != std::string::npos) return fmt::format("[{}]:{}", host, port);
  return fmt::format("{}:{}", host, port);
}

bool IsLoopback(const std::string& host) {
  in_addr v4{};
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (inet_pton(AF_INET6, host.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
  return false;
}

Listener::Listener(ServerConfig config, int max_connections, LogSink log)
    : config_(std::move(config)), max_connections_(max_connections), log_(std::move(log)) {}

Listener::~Listener() {
  if (listen_fd_ >= 0) net::Close(listen_fd_);
}

int Listener::Bind(const ListenAddress& address) {
  const BoundSocket bound = BindAddress(address, SOCK_STREAM);
  listen_fd_ = bound.fd;
  return bound.port;
}

int Listener::NextWakeMs(Clock::time_point now) const {
  std::optional<Clock::time_point> wake;
  if (accept_paused_) wake = accept_paused_until_;
  for (const auto& [fd, h] : handshakes_) {
    if (!wake || h.deadline + kHandshakeGrace < *wake) wake = h.deadline + kHandshakeGrace;
  }
  if (!wake) return -1;
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(*wake - now).count();
  return static_cast<int>(std::clamp<long long>(ms, 0, 60000));
}

void Listener::EndLateHandshakes(Clock::time_point now) {
  for (auto it = handshakes_.begin(); it != handshakes_.end();) {
    if (it->second.deadline + kHandshakeGrace > now) {
      ++it;
      continue;
    }
    log_(fmt::format("{}: dropped: no login within the login timeout", it->second.peer));
    // The connection's thread sees the end of its stream and closes the descriptor.
    net::ShutDown(it->first);
    it = handshakes_.erase(it);
  }
}

void Listener::Serve(int stop_fd) {
  for (;;) {
    int wait = -1;
    bool paused = false;
    {
      std::lock_guard lock(mutex_);
      const Clock::time_point now = Clock::now();
      EndLateHandshakes(now);
      paused = accept_paused_ && now < accept_paused_until_;
      wait = NextWakeMs(now);
    }
    // A negative descriptor is skipped by poll: while paused, only the stop and the clock.
    pollfd p[2] = {{paused ? -1 : listen_fd_, POLLIN, 0}, {stop_fd, POLLIN, 0}};
    if (net::Poll(p, 2, wait) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (p[1].revents != 0) break;
    if (p[0].revents & POLLIN) Accept();
  }
  net::Close(listen_fd_);
  listen_fd_ = -1;
  std::unique_lock lock(mutex_);
  // Ends every conversation: each thread's next read fails, its session rolls back and
  // closes its databases.
  for (int fd : clients_) net::ShutDown(fd);
  all_gone_.wait(lock, [&] { return active_ == 0; });
  Reap();
}

void Listener::Reap() {
  for (int id : finished_) {
    // An id is listed by its own thread as the last step under mutex_. Holding the mutex here
    // means that thread has already released it, so the join is short and cannot deadlock.
    threads_[id].join();
    threads_.erase(id);
  }
  finished_.clear();
}

void Listener::Accept() {
  sockaddr_storage addr{};
  socklen_t length = sizeof addr;
  // A connection is left waiting in the backlog, as when accepting itself fails, unless
  // the descriptors kept for the sessions stay free beside it.
  bool paused = false;
  {
    std::lock_guard lock(mutex_);
    paused = accept_paused_;
  }
  const bool room =
      net::DescriptorsLeft(listen_fd_, kSessionDescriptors + 1 + (paused ? kResumeDescriptors : 0));
  const int fd = room ? net::Accept(listen_fd_, addr, length) : -1;
  const int error = errno;
  std::lock_guard lock(mutex_);
  if (fd < 0) {
    if (error != EMFILE && error != ENFILE && error != ENOBUFS && error != ENOMEM) return;
    // The client waits in the backlog until a descriptor frees up. Said once per run of
    // failures, not once per try.
    if (!accept_paused_) {
      log_(fmt::format(
          "cannot accept a connection: {} ({} kept free for the sessions); trying again every "
          "{} ms",
          std::strerror(error), kSessionDescriptors, kAcceptPause.count()));
    }
    accept_paused_ = true;
    accept_paused_until_ = Clock::now() + kAcceptPause;
    return;
  }
  if (accept_paused_) {
    log_("accepting connections again");
    accept_paused_ = false;
  }
  const std::string peer = PeerText(addr);
  Reap();
  if (active_ >= max_connections_) {
    log_(fmt::format("{}: refused: {} connections already", peer, active_));
    net::Close(fd);
    return;
  }
  ++active_;
  clients_.insert(fd);
  handshakes_[fd] = {Clock::now() + config_.login_deadline, peer};
  net::SetNoDelay(fd);
  net::SetSendTimeout(fd, std::chrono::seconds(kSendTimeoutSeconds));
  const int id = next_id_++;
  threads_.emplace(id, std::thread([this, id, fd, peer] { ServeClient(id, fd, peer); }));
}

void Listener::ServeClient(int id, int fd, std::string peer) {
  {
    SocketTransport transport(fd);
    ClientConnection connection(config_, transport, peer, log_);
    connection.OnHandshakeEnd([this, fd] {
      std::lock_guard lock(mutex_);
      handshakes_.erase(fd);
    });
    connection.Run();
  }
  std::lock_guard lock(mutex_);
  handshakes_.erase(fd);
  clients_.erase(fd);
  net::Close(fd);
  --active_;
  finished_.push_back(id);
  all_gone_.notify_all();
}

}  // namespace vesk::tds
