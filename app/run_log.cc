#include "app/run_log.h"

#include <fmt/format.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>

#include "app/state_run_log.h"
#include "env/file_rules.h"
#include "env/os_error.h"
#include "env/terminal.h"
#include "platform/printable.h"

namespace vesk::app {

namespace {

constexpr const char* kIdent = "vesk-restore";
// A table shorter than this never shows progress; a long one updates at most this often.
constexpr auto kProgressDelay = std::chrono::milliseconds(500);
constexpr auto kProgressInterval = std::chrono::milliseconds(250);

std::string UtcNow() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return text;
}

// The record goes on when standard error is gone (a closed pipe, a full disk): a lost
// line must neither end the run nor throw out of a destructor.
void ToStandardError(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
  std::clearerr(stderr);
}

}  // namespace

RunLog::RunLog(platform::Platform& platform) {
  verbose_ = platform.Setting("VESK_VERBOSE") == "1";
  progress_shown_ = verbose_ && env::StandardErrorIsTerminal();
  const std::string path = platform.Setting("VESK_RUN_LOG");
  if (!path.empty()) {
    // The run goes on either way; the system log says why the file stayed empty.
    if (env::ReadOnly(path)) {
      openlog(kIdent, LOG_PID, LOG_USER);
      syslog(LOG_WARNING, "VESK_RUN_LOG file %s is read-only: not written", path.c_str());
    } else {
      try {
        // Without a reader, a pipe would hold the run at this open for ever.
        file_ = env::CurrentEnv().Open(path, {.access = env::OpenOptions::Access::kWrite,
                                              .create = env::OpenOptions::Create::kIfMissing,
                                              .append = true,
                                              .nonblocking = true});
      } catch (const env::OsError& e) {
        openlog(kIdent, LOG_PID, LOG_USER);
        syslog(LOG_WARNING, "cannot append to VESK_RUN_LOG file %s: %s", path.c_str(),
               std::strerror(e.errno_value()));
      }
    }
  }
  // Without a system log the record would be lost without a word: the user's state
  // folder keeps it instead.
  if (!file_ && path.empty() && !SystemLogReachable()) file_ = OpenStateRunLog(platform);
  if (!file_) {
    openlog(kIdent, LOG_PID, LOG_USER);
    use_syslog_ = true;
  }
}

RunLog::~RunLog() {
  ClearProgress();
  file_.reset();
  if (use_syslog_) closelog();
}

void RunLog::Write(const std::string& text) {
  // Escaped here too, whatever the caller did: a name from a file must not start a line.
  const std::string line = platform::Printable(text);
  if (file_) {
    const std::string entry = fmt::format("{} {}[{}]: {}\n", UtcNow(), kIdent, getpid(), line);
    try {
      file_->Append(entry.data(), entry.size());
    } catch (const env::OsError&) {
      // A full disk under the log must not end the run it records.
    }
  }
  if (use_syslog_) {
    const int priority = line.starts_with("end: failed") ? LOG_ERR : LOG_INFO;
    syslog(priority, "%s", line.c_str());
  }
  if (verbose_) {
    ClearProgress();
    ToStandardError(fmt::format("{}: {}\n", kIdent, line));
  }
}

void RunLog::RowsCopied(long done, long total) {
  if (!progress_shown_) return;
  const auto now = std::chrono::steady_clock::now();
  if (done == 1) {
    table_start_ = now;
    last_progress_ = now;
    return;
  }
  // The clock is read every few rows only: a row costs far less than a clock read's
  // share of a screen update.
  if (done % 256 != 0) return;
  if (now - table_start_ < kProgressDelay || now - last_progress_ < kProgressInterval) return;
  last_progress_ = now;
  ToStandardError(fmt::format("\r{}: table {}: {} of {} rows", kIdent,
                              platform::Printable(CurrentTable()), done, total));
  progress_on_screen_ = true;
}

void RunLog::ClearProgress() {
  if (!progress_on_screen_) return;
  ToStandardError("\r\033[K");
  progress_on_screen_ = false;
}

}  // namespace vesk::app
