/*
 * Vets a path and then the file behind it, turning system errors into the engine's numbers.
 * CanonicalFile resolves the path, and CheckDatabaseFile takes that result to read the 100-byte
 * SQLite header and compare its claims with the real file. The caller's own spelling of the path
 * is used in the messages, while the canonical one is used for access.
 */
#include "dataaccess/jet/file_check.h"

#include <fmt/format.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "dataaccess/jet/errors.h"
#include "env/env.h"
#include "env/file_rules.h"
#include "env/os_error.h"

namespace vesk::jet {

namespace {

constexpr std::size_t kHeaderSize = 100;
// The length is given because the magic includes its closing NUL, at which a plain literal would
// be cut off.
constexpr std::string_view kMagic{"SQLite format 3\0", 16};

std::uint32_t Be32(const unsigned char* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         std::uint32_t{p[3]};
}

Error NotADatabase(const std::string& shown, const std::string& why) {
  return Error(jeterr::kUnrecognizedFormat,
               fmt::format("Unrecognized database format: {} {}.", Quoted(shown), why));
}

// A journal with content beside the file: the transaction of a writer that was killed,
// which the next read-write open rolls back.
bool HasHotJournal(const std::string& canonical) {
  const std::optional<env::FileInfo> info = env::CurrentEnv().Stat(canonical + "-journal");
  return info && info->kind == env::FileKind::kRegular && info->size > 0;
}

}  // namespace

std::string CanonicalFile(const std::string& path) {
  env::Env& env = env::CurrentEnv();
  std::string canonical;
  try {
    canonical = env.Canonical(path);
  } catch (const env::OsError& e) {
    // Only a missing file gets 3024; other failures to resolve the path, such as a link loop, are
    // reported as 3044.
    if (e.errno_value() == ENOENT) {
      throw Error(jeterr::kFileNotFound, fmt::format("Could not find the file {}.", Quoted(path)));
    }
    throw Error(jeterr::kInvalidPath,
                fmt::format("{} is not a valid path: {}.", Quoted(path), e.code().message()));
  }
  const std::optional<env::FileInfo> info = env.Stat(canonical);
  if (!info || info->kind != env::FileKind::kRegular) {
    throw Error(jeterr::kInvalidPath,
                fmt::format("{} is not a valid path: it is not a file.", Quoted(path)));
  }
  return canonical;
}

bool IsBelow(const std::string& file, const std::string& folder) {
  if (folder.empty()) return false;
  // The closing slash keeps siblings apart: "/a/bc" is not below "/a/b". A folder is not below
  // itself either.
  const std::string prefix = folder.back() == '/' ? folder : folder + "/";
  return file.compare(0, prefix.size(), prefix) == 0;
}

void CheckDatabaseFile(const std::string& canonical, const std::string& shown, bool writable) {
  std::unique_ptr<env::File> file;
  try {
    file = env::CurrentEnv().Open(canonical, env::OpenOptions::Read());
  } catch (const env::OsError& e) {
    const int err = e.errno_value();
    if (err == EACCES || err == EPERM) {
      throw Error(jeterr::kNoPermission,
                  fmt::format("Cannot open {}: permission to read it is denied.", Quoted(shown)));
    }
    throw Error(jeterr::kDiskIo,
                fmt::format("Cannot open {}: {}.", Quoted(shown), std::strerror(err)));
  }
  env::FileInfo info;
  std::array<unsigned char, kHeaderSize> header{};
  std::size_t got = 0;
  try {
    info = file->Info();
    if (info.size == 0) throw NotADatabase(shown, "is empty");
    got = file->ReadAt(0, header.data(), header.size());
  } catch (const env::OsError& e) {
    throw Error(jeterr::kDiskIo,
                fmt::format("Cannot read {}: {}.", Quoted(shown), std::strerror(e.errno_value())));
  }
  // A file shorter than the header is refused here, so the fields read further down are all really
  // from the file.
  if (got < header.size() || std::memcmp(header.data(), kMagic.data(), kMagic.size()) != 0) {
    throw NotADatabase(shown, "is not a Jet stand-in database");
  }
  std::uint32_t page_size = (std::uint32_t{header[16]} << 8) | header[17];
  // The field has two bytes and cannot hold 65536, so the SQLite format writes that size as 1.
  if (page_size == 1) page_size = 65536;
  // A power of two shares no bit with the number below it: 4096 & 4095 is 0, but 3000 & 2999 is
  // 2992.
  if (page_size < 512 || page_size > 65536 || (page_size & (page_size - 1)) != 0) {
    throw NotADatabase(shown, "has a damaged header");
  }
  // The page count in the header is valid when the two change counters agree.
  if (Be32(&header[24]) == Be32(&header[92]) && !(writable && HasHotJournal(canonical))) {
    // Multiplied in 64 bits, since 1048576 pages of 4096 bytes already overflow 32. With 10 such
    // pages the file needs 40960 bytes, so one of 36864 is truncated. A longer file passes.
    const std::uint64_t expected = std::uint64_t{Be32(&header[28])} * page_size;
    if (info.size < expected) {
      throw NotADatabase(
          shown, fmt::format("is damaged: it is truncated ({} of {} bytes)", info.size, expected));
    }
  }
  // A read-only open skips this test, so another process's lock does not stop it here.
  if (writable && env::InUse(*file)) throw FileInUse(shown);
}

}  // namespace vesk::jet
