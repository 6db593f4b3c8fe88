// vesk-restore: puts the staged backup back into the live databases of the data folder
// named by the argument text. Silent on success (exit 0); a failure is shown once
// (exit 1).

#include <string>

#include "app/frmB.h"
#include "dataaccess/jet/engine.h"
#include "dataaccess/odbc/odbc.h"
#include "dataaccess/sqlserver/server.h"
#include "platform/posix_platform.h"

int main(int argc, char** argv) {
  // The whole argument text, as Windows hands it over: the arguments joined by blanks.
  std::string argument_text;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) argument_text += ' ';
    argument_text += argv[i];
  }

  vesk::platform::PosixPlatform platform;
  vesk::app::Services services{
      .platform = platform,
      .make_engine =
          [&platform] {
            // The engine never writes a byte in the staging folder.
            vesk::jet::EngineOptions options;
            options.read_only_folders = {platform.StagingRoot() + "tmpdb"};
            return vesk::jet::CreateEngine(options);
          },
      .make_connection = []() -> std::unique_ptr<vesk::ado::Connection> {
        // VESK_SQL_ACCESS=odbc reaches a real server through its ODBC driver; the
        // in-process stand-in otherwise.
        if (vesk::odbc::UseOdbcFromEnvironment()) {
          static const auto settings = vesk::odbc::OdbcSettings::FromEnvironment();
          return vesk::odbc::CreateConnection(settings);
        }
        static const auto options = vesk::sqlserver::ServerOptions::FromEnvironment();
        return vesk::sqlserver::CreateConnection(options);
      },
  };
  vesk::app::frmB form(std::move(services));
  form.Form_Load(argument_text);
  return form.Failed() ? 1 : 0;
}
