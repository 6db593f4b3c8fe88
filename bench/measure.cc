// Runs a command and prints its wall time in seconds, its peak resident memory and its
// peak anonymous resident memory (heap and stacks, without the pages of mapped files) in
// KiB: "SECONDS KIB ANON-KIB". The anonymous peak is sampled every few milliseconds. The
// command's own output goes where ours goes; a failing command makes this one fail with
// its status, so a broken measurement never passes for a fast one.
//
//   bench_measure COMMAND [ARGS...]

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

extern char** environ;

namespace {

// RssAnon of the process in KiB, 0 once it is gone.
long AnonymousKib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("RssAnon:", 0) == 0) return std::stol(line.substr(8));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_measure COMMAND [ARGS...]\n");
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[1], nullptr, nullptr, argv + 1, environ);
  if (rc != 0) {
    std::fprintf(stderr, "bench_measure: cannot start %s: %s\n", argv[1], std::strerror(rc));
    return 2;
  }
  int status = 0;
  rusage usage{};
  long anon_peak = 0;
  for (;;) {
    const long anon = AnonymousKib(pid);
    if (anon > anon_peak) anon_peak = anon;
    const pid_t done = wait4(pid, &status, WNOHANG, &usage);
    if (done < 0) {
      std::perror("bench_measure: wait4");
      return 2;
    }
    if (done == pid) break;
    usleep(2000);
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "bench_measure: %s failed (status %d)\n", argv[1], status);
    return 1;
  }
  std::printf("%.6f %ld %ld\n", seconds, usage.ru_maxrss, anon_peak);
  return 0;
}
