// The plain way to put a file in place durably: copy it beside the target, flush it, and
// rename it over the target.
//
//   baseline_file_copy SOURCE TARGET

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: baseline_file_copy SOURCE TARGET\n");
    return 2;
  }
  const std::string temporary = std::string(argv[2]) + ".copy";
  const int in = open(argv[1], O_RDONLY);
  const int out = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (in < 0 || out < 0) {
    std::perror("open");
    return 1;
  }
  std::vector<char> buffer(1 << 20);
  for (;;) {
    const ssize_t n = read(in, buffer.data(), buffer.size());
    if (n < 0) {
      std::perror("read");
      return 1;
    }
    if (n == 0) break;
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = write(out, buffer.data() + done, static_cast<size_t>(n - done));
      if (w < 0) {
        std::perror("write");
        return 1;
      }
      done += w;
    }
  }
  if (fsync(out) != 0 || close(out) != 0 || rename(temporary.c_str(), argv[2]) != 0) {
    std::perror("finish");
    return 1;
  }
  close(in);
  return 0;
}
