#include "env/snapshot.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "env/os_error.h"

namespace vesk::env {

namespace {

constexpr int kAttempts = 3;

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

bool SameVersion(const struct stat& a, const struct stat& b) {
  return a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
         a.st_mtim.tv_nsec == b.st_mtim.tv_nsec && a.st_ctim.tv_sec == b.st_ctim.tv_sec &&
         a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// Copies the whole of `in` to the start of the empty `out`; an errno on failure.
int CopyContent(int in, int out, off_t size) {
  if (ioctl(out, FICLONE, in) == 0) return 0;
  off_t done = 0;
  bool in_kernel = true;
  std::vector<char> buffer;
  while (done < size) {
    const auto want = static_cast<std::size_t>(std::min<off_t>(size - done, off_t{8} << 20));
    ssize_t n = 0;
    if (in_kernel) {
      off_t from = done;
      n = copy_file_range(in, &from, out, nullptr, want, 0);
      if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL)) {
        in_kernel = false;
        buffer.resize(std::size_t{1} << 20);
        continue;
      }
    } else {
      n = pread(in, buffer.data(), std::min(want, buffer.size()), done);
      for (ssize_t written = 0; n > 0 && written < n;) {
        const ssize_t w = pwrite(out, buffer.data() + written,
                                 static_cast<std::size_t>(n - written), done + written);
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) return errno;
        written += w;
      }
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return EAGAIN;  // the source became shorter while it was read
    done += n;
  }
  return 0;
}

}  // namespace

std::unique_ptr<Temporary> TakeSnapshot(const std::string& source, const std::string& beside) {
  const Descriptor in(open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) throw OsError(errno, source);
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    struct stat before {};
    if (fstat(in.get(), &before) != 0) throw OsError(errno, source);
    auto snapshot = std::make_unique<Temporary>(beside, "snapshot", 0600);
    const int error = CopyContent(in.get(), snapshot->fd(), before.st_size);
    if (error != 0 && error != EAGAIN) throw OsError(error, snapshot->target());
    struct stat after {};
    if (fstat(in.get(), &after) != 0) throw OsError(errno, source);
    if (error == 0 && SameVersion(before, after)) return snapshot;
  }
  throw OsError(EAGAIN, source);
}

}  // namespace vesk::env
