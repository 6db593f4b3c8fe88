// vesk-restore for tests only: the same run as the shipped binary, with the platform and
// both object models wrapped in decorators that stop the process or make a call fail at
// a named point (see points.h). Two more settings of its own:
//
//   VESK_COMMAND_TIMEOUT=SECONDS   replaces the command timeout the run sets on every
//                                  SQL Server connection
//   VESK_FILE_SIZE_LIMIT=BYTES     no file can grow beyond BYTES: a write past it fails
//                                  as on a full disk
//
// and the file-layer faults of file_faults.h (VESK_FILE_FAULT, VESK_FILE_CRASH).

#include <signal.h>
#include <sys/resource.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "app/frmB.h"
#include "app/run_log.h"
#include "dataaccess/jet/engine.h"
#include "dataaccess/sqlserver/server/server.h"
#include "platform/posix_platform.h"
#include "tests/fault_injection/faulty_ado.h"
#include "tests/fault_injection/faulty_dao.h"
#include "tests/fault_injection/faulty_platform.h"
#include "tests/fault_injection/file_faults.h"

namespace {

std::optional<long> LongSetting(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::stol(value);
}

}  // namespace

int main(int argc, char** argv) {
  if (const auto limit = LongSetting("VESK_FILE_SIZE_LIMIT")) {
    // The write fails with EFBIG instead of the process being stopped by SIGXFSZ.
    signal(SIGXFSZ, SIG_IGN);
    const rlimit rl{static_cast<rlim_t>(*limit), static_cast<rlim_t>(*limit)};
    setrlimit(RLIMIT_FSIZE, &rl);
  }
  const std::optional<long> timeout = LongSetting("VESK_COMMAND_TIMEOUT");
  const std::shared_ptr<void> file_faults = vesk::fault_injection::InstallFileFaults();

  std::string argument_text;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) argument_text += ' ';
    argument_text += argv[i];
  }

  vesk::platform::PosixPlatform posix;
  vesk::fault_injection::FaultyPlatform platform(posix);
  // The engine is made when a route first needs it, after Form_Load has set the data
  // folder, where the engine keeps its snapshots of the staged files.
  const vesk::app::frmB* form_of_run = nullptr;
  vesk::app::Services services{
      .platform = platform,
      .make_engine = [&platform, &form_of_run]() -> std::unique_ptr<vesk::dao::DBEngine> {
        return std::make_unique<vesk::fault_injection::FaultyEngine>(vesk::jet::CreateEngine(
            vesk::jet::RunOptions(platform.StagingRoot(), form_of_run->g_DataPath())));
      },
      .make_connection = [timeout]() -> std::unique_ptr<vesk::ado::Connection> {
        static const auto options = vesk::sqlserver::ServerOptions::FromEnvironment();
        return std::make_unique<vesk::fault_injection::FaultyConnection>(
            vesk::sqlserver::CreateConnection(options), timeout);
      },
  };
  vesk::app::RunLog run_log(platform);
  services.record = &run_log;
  vesk::app::frmB form(std::move(services));
  form_of_run = &form;
  form.Form_Load(argument_text);
  return form.Failed() ? 1 : 0;
}
