#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "env/env.h"
#include "platform/platform.h"
#include "routes/run_record.h"

namespace vesk::app {

// The run record of vesk-restore: each line goes to the system log (syslog, facility
// user, so that journald keeps it), or appended to the file that VESK_RUN_LOG names.
// With VESK_VERBOSE=1 each line goes to standard error as well, and where standard error
// is a terminal, a long row copy shows its progress there, a few times a second at most.
class RunLog : public routes::RunRecord {
 public:
  explicit RunLog(platform::Platform& platform);
  ~RunLog() override;
  RunLog(const RunLog&) = delete;
  RunLog& operator=(const RunLog&) = delete;

  bool WantsProgress() const override { return progress_shown_; }
  void RowsCopied(long done, long total) override;

 protected:
  void Write(const std::string& line) override;

 private:
  void ClearProgress();

  std::unique_ptr<env::File> file_;
  bool use_syslog_ = false;
  bool verbose_ = false;
  bool progress_shown_ = false;
  bool progress_on_screen_ = false;
  std::chrono::steady_clock::time_point table_start_;
  std::chrono::steady_clock::time_point last_progress_;
};

}  // namespace vesk::app
