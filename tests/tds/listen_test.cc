// Where the server says it listens, and how its log names a client, on IPv4 and IPv6
// loopback: an IPv6 address with its port in brackets, the printed port the one that
// answers.

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/tds/server_process.h"

namespace vesk::test_support {
namespace {

using ::testing::HasSubstr;

bool Answers(const char* host, int port) {
  sockaddr_storage address{};
  socklen_t length = 0;
  auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
  if (inet_pton(AF_INET, host, &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(static_cast<std::uint16_t>(port));
    length = sizeof *v4;
  } else if (inet_pton(AF_INET6, host, &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(static_cast<std::uint16_t>(port));
    length = sizeof *v6;
  } else {
    return false;
  }
  const int fd = socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const bool connected =
      fd >= 0 && connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0;
  // Half a packet header: the server logs the connection's end with the peer's address.
  const char byte = 0x12;
  const bool sent = connected && write(fd, &byte, 1) == 1;
  if (fd >= 0) close(fd);
  return sent;
}

TEST(ListenTest, TheFirstLineNamesTheAddressAndPortAsAUriWritesThem) {
  struct Case {
    const char* listen;
    const char* host;
    const char* printed;
    const char* peer;  // how the log names a client's address and port
  };
  const Case cases[] = {
      {"127.0.0.1:0", "127.0.0.1", "listening on 127.0.0.1:", "vesk-sqlserver: 127.0.0.1:"},
      {"[::1]:0", "::1", "listening on [::1]:", "vesk-sqlserver: [::1]:"},
  };
  TdsWorld world;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.listen);
    ServerProcess server(world, {"--listen", c.listen});
    EXPECT_EQ(server.listening(),
              c.printed + std::to_string(server.port()) + " for instance QUIRNA");
    EXPECT_TRUE(Answers(c.host, server.port()));
    // The connection's thread logs its end after the client has gone; stopping at once
    // could end the server first.
    for (int i = 0; i < 100 && server.Log().find(c.peer) == std::string::npos; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    server.Stop();
    EXPECT_THAT(server.Log(), HasSubstr(c.peer));
  }
}

}  // namespace
}  // namespace vesk::test_support
