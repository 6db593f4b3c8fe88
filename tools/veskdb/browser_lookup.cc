/*
 * Finds the TCP port of a named instance by asking the browser on its host over UDP.
 * LookUpInstancePort resolves the host, sends the request to one address after another and checks
 * the header of what comes back. The text behind the header goes to PortInBrowserAnswer, which
 * cuts it into records and has Pairs split them into names and values. A lookup that finds no port
 * ends in an exception, built by NoAnswer so that the message also tells the user how to give the
 * port directly.
 */
#include "tools/veskdb/browser_lookup.h"

#include <netdb.h>
#include <poll.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <memory>
#include <vector>

#include "dataaccess/ascii_text.h"
#include "dataaccess/sqlserver/errors.h"
#include "net/socket.h"
#include "platform/error.h"

namespace vesk::veskdb {

namespace {

constexpr std::uint8_t kUnicastInstanceRequest = 0x04;
constexpr std::uint8_t kServerResponse = 0x05;
constexpr int kTries = 3;
// The wait for one try. An address that stays silent costs 3 tries of 1000 ms, so a host with two
// silent addresses takes about 6 seconds to fail.
constexpr int kWaitMilliseconds = 1000;

// Owns one descriptor and closes it on every way out of the lookup loop, including continue,
// return and throw. A negative value means that opening failed and is not closed; copying is
// disabled so that no descriptor is closed twice.
class Socket {
 public:
  explicit Socket(int fd) : fd_(fd) {}
  ~Socket() {
    if (fd_ >= 0) net::Close(fd_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

Error NoAnswer(const std::string& host, const std::string& instance, int browser_port,
               const std::string& why) {
  return Error(sqlserver::hresult::kUnspecified,
               "Cannot find the port of instance " + instance + " on " + host + ": " + why +
                   " (SQL Server Browser, UDP port " + std::to_string(browser_port) +
                   "). Give the port instead: -S " + host + ",PORT");
}

// One record of an answer, as name -> value pairs in their order.
std::vector<std::pair<std::string, std::string>> Pairs(std::string_view record) {
  std::vector<std::pair<std::string, std::string>> pairs;
  std::vector<std::string_view> parts;
  std::size_t at = 0;
  // The comparison includes the end so that an empty last part counts: "tcp;" gives "tcp" and "".
  // After the last part, at is one past the size and the loop stops.
  while (at <= record.size()) {
    std::size_t end = record.find(';', at);
    if (end == std::string_view::npos) end = record.size();
    parts.push_back(record.substr(at, end - at));
    at = end + 1;
  }
  // Takes the parts two by two; a last name without a value is dropped.
  for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
    pairs.emplace_back(std::string(parts[i]), std::string(parts[i + 1]));
  }
  return pairs;
}

}  // namespace

int BrowserPortFromEnvironment() {
  const char* text = std::getenv("VESK_SQL_BROWSER_PORT");
  if (text == nullptr || *text == '\0') return kBrowserPort;
  int port = 0;
  const std::string_view value(text);
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), port);
  // The whole text must be a number: for "1434x" the conversion succeeds but stops at the x, and
  // the value is refused.
  if (ec != std::errc() || end != value.data() + value.size() || port < 1 || port > 65535) {
    throw Error(errnum::kInvalidArgument,
                "VESK_SQL_BROWSER_PORT must be a port number from 1 to 65535.");
  }
  return port;
}

int PortInBrowserAnswer(const std::string& answer, const std::string& instance) {
  // Records end with ";;"; each begins with ServerName.
  std::size_t at = 0;
  while (at < answer.size()) {
    std::size_t end = answer.find(";;", at);
    if (end == std::string::npos) end = answer.size();
    const auto pairs = Pairs(std::string_view(answer).substr(at, end - at));
    bool ours = false;
    int port = 0;
    for (const auto& [name, value] : pairs) {
      if (EqualsIgnoreCase(name, "InstanceName")) ours = EqualsIgnoreCase(value, instance);
      if (EqualsIgnoreCase(name, "tcp")) {
        const auto [p, ec] = std::from_chars(value.data(), value.data() + value.size(), port);
        if (ec != std::errc() || p != value.data() + value.size() || port < 1 || port > 65535) {
          // The conversion may already have stored a number, such as 70000 or the 1433 of "1433x";
          // 0 marks the record as having no usable port.
          port = 0;
        }
      }
    }
    // Decided after all pairs of the record are read, so the name and the port may come in either
    // order.
    if (ours && port != 0) return port;
    at = end + 2;
  }
  return 0;
}

int LookUpInstancePort(const std::string& host, const std::string& instance, int browser_port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(browser_port);
  if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0 || found == nullptr) {
    throw NoAnswer(host, instance, browser_port, "the host name does not resolve");
  }
  // Frees the address list on return and on throw alike.
  const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> addresses(found, ::freeaddrinfo);
  std::string request(1, static_cast<char>(kUnicastInstanceRequest));
  request += instance;
  request += '\0';
  for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
    Socket socket(net::OpenSocket(a->ai_family, a->ai_socktype, a->ai_protocol));
    if (socket.get() < 0) continue;
    // A connected datagram socket takes answers from the asked address only.
    if (net::Connect(socket.get(), a->ai_addr, a->ai_addrlen) != 0) continue;
    for (int attempt = 0; attempt < kTries; ++attempt) {
      if (net::Send(socket.get(), request.data(), request.size()) < 0) break;
      pollfd p{socket.get(), POLLIN, 0};
      // No answer within the wait: the request is sent again, since UDP may lose a datagram.
      if (net::Poll(&p, 1, kWaitMilliseconds) <= 0) continue;
      char buffer[4096];
      const ssize_t n = net::Receive(socket.get(), buffer, sizeof buffer, 0);
      // ECONNREFUSED: nothing listens on that port of this address.
      if (n < 0) break;
      if (n < 3 || static_cast<std::uint8_t>(buffer[0]) != kServerResponse) continue;
      // The length is two bytes, low byte first: 0x2C 0x01 means 300.
      const std::size_t size =
          static_cast<std::uint8_t>(buffer[1]) |
          (static_cast<std::size_t>(static_cast<std::uint8_t>(buffer[2])) << 8);
      // Takes the smaller of the announced length and the bytes received after the header, so the
      // text stays within what arrived.
      const std::string answer(buffer + 3, std::min(size, static_cast<std::size_t>(n - 3)));
      if (const int port = PortInBrowserAnswer(answer, instance); port != 0) return port;
      throw NoAnswer(host, instance, browser_port, "the browser names no TCP port for it");
    }
  }
  throw NoAnswer(host, instance, browser_port,
                 "no browser answered for it (a browser stays silent about an instance it does "
                 "not serve)");
}

}  // namespace vesk::veskdb
