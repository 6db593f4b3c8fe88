// --browser: the SSRP answer that leads a client given host\NAME to the TCP port.

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "tests/tds/server_process.h"

namespace vesk::test_support {
namespace {

using ::testing::HasSubstr;

// Sends one datagram and returns the answer's text after its 3-byte header, or "".
std::string Ask(int port, const std::string& request) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::sendto(fd, request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  char buffer[2048];
  pollfd p{fd, POLLIN, 0};
  std::string answer;
  // Silence is a valid outcome: after one second without a datagram the answer stays empty, which
  // is how the tests see that the server ignored a request.
  if (::poll(&p, 1, 1000) > 0) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    // An answer that does not start with 0x05, or has nothing beyond the header, also comes back
    // as "".
    if (n > 3 && buffer[0] == 0x05) answer.assign(buffer + 3, static_cast<std::size_t>(n - 3));
  }
  ::close(fd);
  return answer;
}

TEST(BrowserTest, TellsTheTcpPortOfTheNamedInstanceOnly) {
  TdsWorld world;
  // Port 0 lets the system choose a free port, so the real number has to be read from the log.
  ServerProcess server(world, {"--browser", "--browser-port", "0"});
  const std::string log = server.Log();
  const auto at = log.find("UDP port ");
  ASSERT_NE(at, std::string::npos) << log;
  // "UDP port " is 9 characters long, and stoi stops at the first character after the digits.
  const int udp_port = std::stoi(log.substr(at + 9));
  const std::string tcp = "tcp;" + std::to_string(server.port()) + ";;";
  // The explicit length keeps the closing zero byte: 1 type byte, 6 letters and the zero make 8.
  // The lower-case request below must find the same instance.
  EXPECT_THAT(Ask(udp_port, std::string("\x04QUIRNA\0", 8)), HasSubstr("InstanceName;QUIRNA;"));
  EXPECT_THAT(Ask(udp_port, std::string("\x04quirna\0", 8)), HasSubstr(tcp));
  EXPECT_THAT(Ask(udp_port, "\x03"), HasSubstr(tcp));
  EXPECT_EQ(Ask(udp_port, std::string("\x04OTHER\0", 7)), "");
  EXPECT_EQ(Ask(udp_port, "\x7F garbage"), "");
  EXPECT_EQ(server.Stop(), 0);
}

}  // namespace
}  // namespace vesk::test_support
