/*
 * Wraps a pipe's two descriptors, and points the process's standard error at /dev/null or at an
 * in-memory file. A capture lasts as long as its object: construction diverts descriptor 2, Take
 * collects and empties what has arrived, and destruction restores the saved descriptor.
 */
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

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
  // The -1 makes a later call, or the destructor, skip this end; its old number may by then belong
  // to another file.
  ends_[0] = -1;
}

void Pipe::CloseWrite() {
  if (ends_[1] >= 0) close(ends_[1]);
  ends_[1] = -1;
}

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

// Ends only at end of file or an error, so each copy of the write end must be closed first, this
// object's included.
std::string Pipe::ReadAll(std::size_t limit) {
  std::string text;
  char buffer[512];
  for (;;) {
    const ssize_t n = read(ends_[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // Past the limit it still reads but drops the data, so the writer does not block on a full
    // pipe.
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

StandardErrorCapture::StandardErrorCapture() {
  std::fflush(stderr);
  file_ = memfd_create("stderr", MFD_CLOEXEC);
  if (file_ < 0) throw OsError(errno, "memfd_create");
  saved_ = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
  if (saved_ < 0 || dup2(file_, STDERR_FILENO) < 0) {
    // Kept before close can change errno; the destructor does not run after a throw here.
    const int error = errno;
    if (saved_ >= 0) close(saved_);
    close(file_);
    throw OsError(error, "dup2");
  }
}

StandardErrorCapture::~StandardErrorCapture() {
  std::fflush(stderr);
  dup2(saved_, STDERR_FILENO);
  close(saved_);
  close(file_);
}

std::string StandardErrorCapture::Take(std::size_t limit) {
  std::fflush(stderr);
  std::string text;
  char buffer[512];
  // Standard error shares the file's offset: reading from the start and emptying the file
  // leaves both at its start again.
  for (off_t at = 0; text.size() < limit;) {
    const ssize_t n = pread(file_, buffer, sizeof buffer, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, std::min(static_cast<std::size_t>(n), limit - text.size()));
    at += n;
  }
  // Text beyond the limit is discarded too.
  if (ftruncate(file_, 0) == 0) lseek(file_, 0, SEEK_SET);
  return text;
}

}  // namespace vesk::env
