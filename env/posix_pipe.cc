/*
 * Creates a pipe and moves whole texts through it, retrying interrupted calls; an end becomes -1
 * once closed, so closing it again does nothing.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "env/os_error.h"
#include "env/pipe.h"

namespace vesk::env {

Pipe::Pipe() {
  if (pipe2(ends_, O_CLOEXEC) != 0) throw OsError(errno, "pipe");
}

Pipe::~Pipe() {
  CloseRead();
  CloseWrite();
}

void Pipe::CloseRead() {
  if (ends_[0] >= 0) close(ends_[0]);
  ends_[0] = -1;
}

void Pipe::CloseWrite() {
  if (ends_[1] >= 0) close(ends_[1]);
  ends_[1] = -1;
}

// Getting false for a vanished reader needs SIGPIPE ignored or blocked, since its default action
// ends the process.
bool Pipe::WriteAll(std::string_view text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(ends_[1], text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Keeps reading past `limit` so that the writer does not block on a full pipe. This process's own
// write end must be closed first, or the end never comes.
std::string Pipe::ReadAll(std::size_t limit) {
  std::string text;
  char buffer[512];
  for (;;) {
    const ssize_t n = read(ends_[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (text.size() < limit) text.append(buffer, static_cast<std::size_t>(n));
  }
  return text;
}

void SilenceStandardError() {
  const int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null_fd < 0) return;
  dup2(null_fd, STDERR_FILENO);
  close(null_fd);
}

}  // namespace vesk::env
