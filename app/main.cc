// vesk-restore: puts the staged backup back into the live databases of the data folder
// named by the argument text. Silent on success (exit 0); a failure is shown once
// (exit 1).

#include <signal.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "app/frmB.h"
#include "app/run_connection.h"
#include "app/run_log.h"
#include "dataaccess/jet/engine.h"
#include "platform/posix_platform.h"

namespace {

constexpr const char* kUsage =
    "Usage: vesk-restore [DATA_FOLDER]\n"
    "Puts the backup staged in $VESK_STAGING_ROOT/tmpdb/ back into the live databases of\n"
    "DATA_FOLDER (default /opt/HOLB/). The arguments are joined with single blanks into one\n"
    "folder name; a folder named like an option is given as ./--help.\n"
    "Silent on success (exit 0); a failure is shown once (exit 1). Each step goes to the run\n"
    "record: the system log, the file VESK_RUN_LOG names, or, without a system log,\n"
    "$XDG_STATE_HOME/vesk/run.log (~/.local/state/vesk/run.log); VESK_VERBOSE=1 shows it on\n"
    "standard error too. `veskdb plan DATA_FOLDER` shows what a run would do, changing nothing.\n"
    "  -h, --help     print this text and exit\n"
    "  --version      print the version and exit\n"
    "See vesk-restore(1) for the settings.\n";

bool IsHelpWord(std::string_view word) { return word == "--help" || word == "-h" || word == "-?"; }

}  // namespace

int main(int argc, char** argv) {
  // Under a file size limit a write past it must fail with EFBIG, so that the failure is
  // shown and the file it was making removed, instead of the process being stopped.
  signal(SIGXFSZ, SIG_IGN);
  // A reader of standard error that goes away (VESK_VERBOSE=1 into `head`) must not stop
  // the run half-way: the lines are lost, the restore goes on.
  signal(SIGPIPE, SIG_IGN);

  // The argument text is a data folder, whatever it says; the exceptions are a lone
  // "--version" and the words that ask for help, which no real data folder is named (a
  // folder that is can be given as ./--help).
  if (argc == 2 && std::string_view(argv[1]) == "--version") {
    std::printf("vesk-restore %s\n", VESK_VERSION);
    return 0;
  }
  if (argc == 2 && IsHelpWord(argv[1])) {
    std::fputs(kUsage, stdout);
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
  services.odbc = vesk::app::RunConnectsThroughOdbc();
  vesk::app::frmB form(std::move(services));
  form_of_run = &form;
  form.Form_Load(argument_text);
  return form.Failed() ? 1 : 0;
}
