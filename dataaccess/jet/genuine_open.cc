#include "dataaccess/jet/genuine_open.h"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "dataaccess/jet/errors.h"
#include "dataaccess/jet/genuine_import.h"
#include "dataaccess/mdb/genuine_header.h"

namespace vesk::jet {

namespace {

// Bounds of one import. Processor time, not wall time: a busy machine slows an honest
// import down, while an endless loop inside libmdb burns the processor. An honest import
// reads a few hundred MiB a second; the bound grows with the file, so that a small
// hostile file is given up on soon.
constexpr rlim_t kImportCpuSeconds = 30;
constexpr rlim_t kImportCpuSecondsPerMiB = 1;
constexpr rlim_t kImportMemoryBytes = rlim_t{4} << 30;
constexpr std::size_t kMaxReport = 4096;
constexpr const char* kTemporaryPrefix = ".genuine-";
constexpr const char* kTemporarySuffix = ".mdb";
// A file is claimed and then locked: one younger than this may be between the two.
constexpr std::time_t kLeftoverAge = 60;

Error Damaged(const std::string& shown, const std::string& why) {
  return Error(jeterr::kUnrecognizedFormat,
               fmt::format("Unrecognized database format: {} {}.", Quoted(shown), why));
}

void WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

[[noreturn]] void RunChild(int report_fd, const std::string& genuine, const std::string& out,
                           const std::string& password) {
  // libmdb writes its warnings to standard error; the run reports one message, ours.
  const int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null_fd >= 0) dup2(null_fd, STDERR_FILENO);
  struct stat st {};
  const rlim_t mib = stat(genuine.c_str(), &st) == 0 ? static_cast<rlim_t>(st.st_size) >> 20 : 0;
  const rlim_t seconds = kImportCpuSeconds + kImportCpuSecondsPerMiB * mib;
  rlimit cpu{seconds, seconds};
  setrlimit(RLIMIT_CPU, &cpu);
  rlimit core{0, 0};
  setrlimit(RLIMIT_CORE, &core);
#if !defined(__SANITIZE_ADDRESS__)
  // AddressSanitizer reserves terabytes of address space up front.
  rlimit memory{kImportMemoryBytes, kImportMemoryBytes};
  setrlimit(RLIMIT_AS, &memory);
#endif
  int status = 0;
  try {
    ImportGenuine(genuine, out, password);
  } catch (const Error& e) {
    WriteAll(report_fd, fmt::format("{}\n{}", e.Number(), e.Description()));
    status = 1;
  } catch (const std::bad_alloc&) {
    WriteAll(report_fd, fmt::format("{}\nit needs more memory than a backup may take",
                                    jeterr::kUnrecognizedFormat));
    status = 2;
  } catch (...) {
    status = 3;
  }
  _exit(status);
}

std::string ReadReport(int fd) {
  std::string report;
  char buf[512];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (report.size() < kMaxReport) report.append(buf, static_cast<std::size_t>(n));
  }
  return report;
}

void RemoveLeftovers(const std::string& folder) {
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return;
  const std::time_t now = std::time(nullptr);
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.rfind(kTemporaryPrefix, 0) != 0 || !name.ends_with(kTemporarySuffix)) continue;
    const std::string path = folder + "/" + name;
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st {};
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && now - st.st_mtime >= kLeftoverAge &&
        flock(fd, LOCK_EX | LOCK_NB) == 0) {
      unlink(path.c_str());
    }
    close(fd);
  }
  closedir(dir);
}

// The folder, made when missing; it must be this user's alone, since the stand-in files
// in it hold a copy of a backup's data.
void MakePrivateFolder(const std::string& folder) {
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    throw Error(jeterr::kInvalidPath, fmt::format("Cannot make the temporary folder {}: {}.",
                                                  Quoted(folder), std::strerror(errno)));
  }
  struct stat st {};
  if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() ||
      (st.st_mode & 077) != 0) {
    throw Error(jeterr::kNoPermission,
                fmt::format("The temporary folder {} is not a folder of this user's alone.",
                            Quoted(folder)));
  }
}

}  // namespace

bool IsGenuineJetFile(const std::string& path) {
  try {
    return mdb::GenuineKindOf(path).has_value();
  } catch (const Error&) {
    return false;  // the stand-in's own checks report what is wrong with the file
  }
}

void CheckGenuinePassword(const std::string& path, const std::string& shown,
                          const std::string& password) {
  if (!mdb::GenuinePasswordMatches(path, password)) {
    throw Error(jeterr::kNotValidPassword,
                fmt::format("Not a valid password for {}.", Quoted(shown)));
  }
}

void ImportGenuineIsolated(const std::string& genuine, const std::string& shown,
                           const std::string& out, const std::string& password) {
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    throw Error(jeterr::kEngineFailure, "The reader of genuine Jet files could not start.");
  }
  const pid_t child = fork();
  if (child < 0) {
    close(report[0]);
    close(report[1]);
    throw Error(jeterr::kEngineFailure, "The reader of genuine Jet files could not start.");
  }
  if (child == 0) {
    close(report[0]);
    RunChild(report[1], genuine, out, password);
  }
  close(report[1]);
  const std::string text = ReadReport(report[0]);
  close(report[0]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return;
  if (WIFSIGNALED(status)) {
    const int sig = WTERMSIG(status);
    if (sig == SIGXCPU || sig == SIGKILL) {
      throw Damaged(shown, "is damaged or too large: reading it took longer than a backup may");
    }
    throw Damaged(shown, fmt::format("is damaged: reading it failed ({})", strsignal(sig)));
  }
  const std::size_t newline = text.find('\n');
  if (newline != std::string::npos) {
    const long number = std::strtol(text.substr(0, newline).c_str(), nullptr, 10);
    std::string why = text.substr(newline + 1);
    // The reader names the file by the path it was given; the caller's name reads better.
    if (number == jeterr::kUnrecognizedFormat) {
      const std::string named = Quoted(genuine);
      const std::string wanted = Quoted(shown);
      for (std::size_t at = why.find(named); at != std::string::npos;
           at = why.find(named, at + wanted.size())) {
        why.replace(at, named.size(), wanted);
      }
      if (why.find(Quoted(shown)) == std::string::npos) {
        why = fmt::format("Unrecognized database format: {} is damaged: {}", Quoted(shown), why);
      }
    }
    throw Error(number, why);
  }
  throw Damaged(shown, "is damaged: it could not be read");
}

std::string GenuineTemporaryFolder() {
  std::error_code ec;
  std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  if (ec) base = "/tmp";
  const auto canonical = std::filesystem::weakly_canonical(base, ec);
  if (!ec) base = canonical;
  return (base / fmt::format(".vesk-genuine-{}", geteuid())).string();
}

GenuineTemporary::GenuineTemporary() {
  const std::string folder = GenuineTemporaryFolder();
  MakePrivateFolder(folder);
  RemoveLeftovers(folder);
  std::string name = folder + "/" + kTemporaryPrefix + "XXXXXX" + kTemporarySuffix;
  fd_ = mkostemps(name.data(), static_cast<int>(std::strlen(kTemporarySuffix)), O_CLOEXEC);
  if (fd_ < 0) {
    throw Error(jeterr::kDiskIo, fmt::format("Cannot make a temporary file in {}: {}.",
                                             Quoted(folder), std::strerror(errno)));
  }
  flock(fd_, LOCK_EX);
  path_ = name;
}

GenuineTemporary::~GenuineTemporary() {
  if (fd_ < 0) return;
  unlink(path_.c_str());
  close(fd_);
}

}  // namespace vesk::jet
