/*
 * Asks for a line on the controlling terminal with echo off, which works even when standard input
 * is redirected; without such a terminal the result is nullopt.
 */
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include "env/terminal.h"

namespace vesk::env {

bool StandardInputIsTerminal() { return isatty(STDIN_FILENO) == 1; }

bool StandardErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

std::optional<std::string> ReadLineUnechoed(std::string_view prompt) {
  const int fd = open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  termios saved{};
  if (tcgetattr(fd, &saved) != 0) {
    close(fd);
    return std::nullopt;
  }
  termios quiet = saved;
  quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
  tcsetattr(fd, TCSAFLUSH, &quiet);
  [[maybe_unused]] ssize_t n = write(fd, prompt.data(), prompt.size());
  std::string line;
  char c = 0;
  while (read(fd, &c, 1) == 1 && c != '\n' && c != '\r') line += c;
  // Echo hid the user's newline too, so one is written after restoring the settings.
  tcsetattr(fd, TCSAFLUSH, &saved);
  n = write(fd, "\n", 1);
  close(fd);
  return line;
}

}  // namespace vesk::env
