#include "dataaccess/jet/genuine_open.h"

#include <fmt/format.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>

#include "dataaccess/jet/errors.h"
#include "dataaccess/jet/genuine_import.h"
#include "dataaccess/mdb/code_page.h"
#include "dataaccess/mdb/genuine_header.h"
#include "env/env.h"
#include "env/os_error.h"
#include "env/pipe.h"
#include "env/snapshot.h"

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
// The name the temporaries are made beside; nothing of that name is ever made.
constexpr const char* kTemporaryTarget = "import.mdb";
// A file is claimed and then locked: one younger than this may be between the two.
constexpr std::chrono::seconds kLeftoverAge{60};

Error Damaged(const std::string& shown, const std::string& why) {
  return Error(jeterr::kUnrecognizedFormat,
               fmt::format("Unrecognized database format: {} {}.", Quoted(shown), why));
}

[[noreturn]] void RunChild(env::Pipe& report, const std::string& genuine, const std::string& out,
                           const std::string& password) {
  // libmdb writes its warnings to standard error, and each one is of a file it could not
  // read right: they are captured and make the import fail. Nothing reaches the user's
  // standard error; the run reports one message, ours.
  env::SilenceStandardError();
  std::optional<env::StandardErrorCapture> warnings;
  try {
    warnings.emplace();
  } catch (const env::OsError&) {
    report.WriteAll(fmt::format("{}\nThe reader of genuine Jet files could not start.",
                                jeterr::kEngineFailure));
    _exit(1);
  }
  mdb::ReaderLimits limits;
  limits.take_warnings = [&warnings] { return warnings->Take(kMaxReport); };
  const std::optional<env::FileInfo> info = env::CurrentEnv().Stat(genuine);
  const rlim_t mib = info ? static_cast<rlim_t>(info->size >> 20) : 0;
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
    if (const char* code_page = std::getenv(mdb::kJet3CodePageSetting);
        code_page != nullptr && *code_page != '\0') {
      limits.jet3_code_page = code_page;
      // libmdb decodes a Jet 3 file's table and field names in the same code page.
      setenv("MDB_JET3_CHARSET", mdb::CodePage(code_page).name().c_str(), 1);
    }
    const std::size_t unclean = ImportGenuine(genuine, out, password, limits);
    report.WriteAll(fmt::format("0\n{}", unclean));
  } catch (const Error& e) {
    report.WriteAll(fmt::format("{}\n{}", e.Number(), e.Description()));
    status = 1;
  } catch (const std::bad_alloc&) {
    report.WriteAll(fmt::format("{}\nit needs more memory than a backup may take",
                                jeterr::kUnrecognizedFormat));
    status = 2;
  } catch (...) {
    status = 3;
  }
  _exit(status);
}

// The folder, made when missing; it must be this user's alone, since the stand-in files
// in it hold a copy of a backup's data.
void MakePrivateFolder(const std::string& folder) {
  env::Env& env = env::CurrentEnv();
  try {
    env.CreateFolder(folder, 0700);
  } catch (const env::OsError& e) {
    throw Error(jeterr::kInvalidPath, fmt::format("Cannot make the temporary folder {}: {}.",
                                                  Quoted(folder), std::strerror(e.errno_value())));
  }
  const std::optional<env::FileInfo> info = env.StatLink(folder);
  if (!info || info->kind != env::FileKind::kFolder || info->owner != geteuid() ||
      (info->mode & 077) != 0) {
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
  bool matches = false;
  try {
    matches = mdb::GenuinePasswordMatches(path, password);
  } catch (const Error& e) {
    // `path` may be a private snapshot: the message names the file the caller knows.
    std::string why = e.Description();
    const std::string named = "'" + path + "'";
    if (const std::size_t at = why.find(named); at != std::string::npos) {
      why.replace(at, named.size(), Quoted(shown));
    }
    throw Error(e.Number(), why);
  }
  if (!matches) {
    throw Error(jeterr::kNotValidPassword,
                fmt::format("Not a valid password for {}.", Quoted(shown)));
  }
}

std::size_t ImportGenuineIsolated(const std::string& genuine, const std::string& shown,
                                  const std::string& out, const std::string& password) {
  std::optional<env::Pipe> report;
  try {
    report.emplace();
  } catch (const env::OsError&) {
    throw Error(jeterr::kEngineFailure, "The reader of genuine Jet files could not start.");
  }
  const pid_t child = fork();
  if (child < 0) {
    throw Error(jeterr::kEngineFailure, "The reader of genuine Jet files could not start.");
  }
  if (child == 0) {
    report->CloseRead();
    RunChild(*report, genuine, out, password);
  }
  report->CloseWrite();
  const std::string text = report->ReadAll(kMaxReport);
  report.reset();
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    return text.starts_with("0\n") ? std::strtoull(text.c_str() + 2, nullptr, 10) : 0;
  }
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

std::optional<std::string> Jet3TextWarning(const std::string& canonical, const std::string& shown) {
  try {
    if (mdb::GenuineKindOf(canonical) != mdb::GenuineKind::kJet3) return std::nullopt;
    const char* setting = std::getenv(mdb::kJet3CodePageSetting);
    const mdb::CodePage code_page(setting != nullptr ? setting : "");
    GenuineTemporary copy;
    const auto snapshot = GenuineSnapshot(canonical, shown);
    const std::size_t unclean = ImportGenuineIsolated(snapshot->path(), shown, copy.path());
    if (unclean == 0) return std::nullopt;
    return fmt::format(
        "warning: {} text values of the Jet 3 file {} do not decode cleanly in the code page {}; "
        "set {} to the code page of the machine that wrote it (an iconv name or a Windows "
        "number, such as 936).",
        unclean, Quoted(shown), code_page.name(), mdb::kJet3CodePageSetting);
  } catch (const Error&) {
    return std::nullopt;  // opening the file reports what is wrong with it
  }
}

std::string GenuineTemporaryFolder() {
  std::error_code ec;
  std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  if (ec) base = "/tmp";
  try {
    base = env::CurrentEnv().Canonical(base);
  } catch (const env::OsError&) {
    // A temporary folder that is not there: making the private folder says so.
  }
  return (base / fmt::format(".vesk-genuine-{}", geteuid())).string();
}

std::unique_ptr<env::Temporary> GenuineSnapshot(const std::string& canonical,
                                                const std::string& shown) {
  const std::string folder = GenuineTemporaryFolder();
  MakePrivateFolder(folder);
  env::RemoveAbandonedTemporaries(folder, kLeftoverAge);
  try {
    return env::TakeSnapshot(canonical, folder + "/" + kTemporaryTarget);
  } catch (const env::OsError& e) {
    throw Error(jeterr::kDiskIo,
                fmt::format("Cannot read {}: no private copy of it could be "
                            "made in {} ({}).",
                            Quoted(shown), Quoted(folder), std::strerror(e.errno_value())));
  }
}

GenuineTemporary::GenuineTemporary() {
  const std::string folder = GenuineTemporaryFolder();
  MakePrivateFolder(folder);
  env::RemoveAbandonedTemporaries(folder, kLeftoverAge);
  try {
    file_ = std::make_unique<env::Temporary>(folder + "/" + kTemporaryTarget, "genuine", 0600);
  } catch (const env::OsError& e) {
    throw Error(jeterr::kDiskIo, fmt::format("Cannot make a temporary file in {}: {}.",
                                             Quoted(folder), std::strerror(e.errno_value())));
  }
}

}  // namespace vesk::jet
