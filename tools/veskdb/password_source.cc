#include "tools/veskdb/password_source.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string_view>

namespace vesk::veskdb {

namespace {

// The terminal, when the user sits at one, with echo off while the password is typed. A
// script whose input is redirected is never held at a prompt.
std::optional<std::string> Prompt() {
  if (!::isatty(STDIN_FILENO)) return std::nullopt;
  const int fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  termios saved{};
  const bool is_terminal = ::tcgetattr(fd, &saved) == 0;
  if (!is_terminal) {
    ::close(fd);
    return std::nullopt;
  }
  termios quiet = saved;
  quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
  ::tcsetattr(fd, TCSAFLUSH, &quiet);
  constexpr std::string_view kPrompt = "Password: ";
  [[maybe_unused]] ssize_t n = ::write(fd, kPrompt.data(), kPrompt.size());
  std::string password;
  char c = 0;
  while (::read(fd, &c, 1) == 1 && c != '\n' && c != '\r') password += c;
  ::tcsetattr(fd, TCSAFLUSH, &saved);
  n = ::write(fd, "\n", 1);
  ::close(fd);
  return password;
}

}  // namespace

std::optional<std::string> LoginPassword(const std::optional<std::string>& given) {
  if (given) return given;
  if (const char* value = std::getenv(kPasswordVariable)) return std::string(value);
  return Prompt();
}

void WipePasswordArgument(int argc, char** argv) {
  if (argc < 2 || std::strcmp(argv[1], "sql") != 0) return;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--") == 0) return;
    if (std::strcmp(argv[i], "-P") == 0 && i + 1 < argc) {
      std::memset(argv[i + 1], 'x', std::strlen(argv[i + 1]));
      ++i;
    } else if (std::strncmp(argv[i], "-P", 2) == 0) {
      std::memset(argv[i] + 2, 'x', std::strlen(argv[i] + 2));
    }
  }
}

}  // namespace vesk::veskdb
