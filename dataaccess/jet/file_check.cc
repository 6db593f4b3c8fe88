#include "dataaccess/jet/file_check.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "dataaccess/jet/errors.h"
#include "env/file_rules.h"

namespace vesk::jet {

namespace {

constexpr std::size_t kHeaderSize = 100;
constexpr std::string_view kMagic{"SQLite format 3\0", 16};

std::uint32_t Be32(const unsigned char* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         std::uint32_t{p[3]};
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

Error NotADatabase(const std::string& shown, const std::string& why) {
  return Error(jeterr::kUnrecognizedFormat,
               fmt::format("Unrecognized database format: {} {}.", Quoted(shown), why));
}

// A journal with content beside the file: the transaction of a writer that was killed,
// which the next read-write open rolls back.
bool HasHotJournal(const std::string& canonical) {
  struct stat st {};
  return stat((canonical + "-journal").c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

}  // namespace

std::string CanonicalFile(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path canonical = std::filesystem::canonical(path, ec);
  if (ec) {
    if (ec == std::errc::no_such_file_or_directory) {
      throw Error(jeterr::kFileNotFound, fmt::format("Could not find the file {}.", Quoted(path)));
    }
    throw Error(jeterr::kInvalidPath,
                fmt::format("{} is not a valid path: {}.", Quoted(path), ec.message()));
  }
  if (!std::filesystem::is_regular_file(canonical, ec)) {
    throw Error(jeterr::kInvalidPath,
                fmt::format("{} is not a valid path: it is not a file.", Quoted(path)));
  }
  return canonical.string();
}

bool IsBelow(const std::string& file, const std::string& folder) {
  if (folder.empty()) return false;
  const std::string prefix = folder.back() == '/' ? folder : folder + "/";
  return file.compare(0, prefix.size(), prefix) == 0;
}

void CheckDatabaseFile(const std::string& canonical, const std::string& shown, bool writable) {
  Fd fd(open(canonical.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    const int err = errno;
    if (err == EACCES || err == EPERM) {
      throw Error(jeterr::kNoPermission,
                  fmt::format("Cannot open {}: permission to read it is denied.", Quoted(shown)));
    }
    throw Error(jeterr::kDiskIo,
                fmt::format("Cannot open {}: {}.", Quoted(shown), std::strerror(err)));
  }
  struct stat st {};
  if (fstat(fd.get(), &st) != 0) {
    throw Error(jeterr::kDiskIo, fmt::format("Cannot read {}.", Quoted(shown)));
  }
  if (st.st_size == 0) throw NotADatabase(shown, "is empty");
  std::array<unsigned char, kHeaderSize> header{};
  std::size_t got = 0;
  while (got < header.size()) {
    const ssize_t n = read(fd.get(), header.data() + got, header.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got < header.size() || std::memcmp(header.data(), kMagic.data(), kMagic.size()) != 0) {
    throw NotADatabase(shown, "is not a Jet stand-in database");
  }
  std::uint32_t page_size = (std::uint32_t{header[16]} << 8) | header[17];
  if (page_size == 1) page_size = 65536;
  if (page_size < 512 || page_size > 65536 || (page_size & (page_size - 1)) != 0) {
    throw NotADatabase(shown, "has a damaged header");
  }
  // The page count in the header is valid when the two change counters agree.
  if (Be32(&header[24]) == Be32(&header[92]) && !(writable && HasHotJournal(canonical))) {
    const std::uint64_t expected = std::uint64_t{Be32(&header[28])} * page_size;
    if (static_cast<std::uint64_t>(st.st_size) < expected) {
      throw NotADatabase(
          shown, fmt::format("is damaged: it is truncated ({} of {} bytes)", st.st_size, expected));
    }
  }
  if (writable && env::InUse(fd.get())) throw FileInUse(shown);
}

}  // namespace vesk::jet
