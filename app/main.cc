// vesk-restore: puts the staged backup back into the live databases of the data folder
// named by the argument text. Silent on success (exit 0); a failure is shown once
// (exit 1).

#include <signal.h>

#include <cstdio>
#include <exception>
#include <string>
#include <string_view>

#include "app/frmB.h"
#include "app/run_connection.h"
#include "app/run_log.h"
#include "dataaccess/jet/engine.h"
#include "platform/posix_platform.h"

int main(int argc, char** argv) {
  // Under a file size limit a write past it must fail with EFBIG, so that the failure is
  // shown and the file it was making removed, instead of the process being stopped.
  signal(SIGXFSZ, SIG_IGN);
  // A reader of standard error that goes away (VESK_VERBOSE=1 into `head`) must not stop
  // the run half-way: the lines are lost, the restore goes on.
  signal(SIGPIPE, SIG_IGN);

  // The argument text is a data folder, whatever it says; the one exception is a lone
  // "--version", which no real data folder is named.
  if (argc == 2 && std::string_view(argv[1]) == "--version") {
    std::printf("vesk-restore %s\n", VESK_VERSION);
    return 0;
  }

  // The whole argument text, as Windows hands it over: the arguments joined by blanks.
  std::string argument_text;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) argument_text += ' ';
    argument_text += argv[i];
  }

  vesk::platform::PosixPlatform platform;
  // The engine is made when a route first needs it, after Form_Load has set the data
  // folder, where the engine keeps its snapshots of the staged files.
  const vesk::app::frmB* form_of_run = nullptr;
  vesk::app::Services services{
      .platform = platform,
      .make_engine =
          [&platform, &form_of_run] {
            return vesk::jet::CreateEngine(
                vesk::jet::RunOptions(platform.StagingRoot(), form_of_run->g_DataPath()));
          },
      .make_connection = vesk::app::NewRunConnection,
  };
  vesk::app::RunLog run_log(platform);
  services.record = &run_log;
  try {
    services.odbc = vesk::odbc::UseOdbcFromEnvironment();
  } catch (const std::exception&) {
    // A setting of neither kind fails the run at its first connection, with the record.
  }
  vesk::app::frmB form(std::move(services));
  form_of_run = &form;
  form.Form_Load(argument_text);
  return form.Failed() ? 1 : 0;
}
