#include <iostream>

#include "platform/error.h"
#include "tools/veskdb/commands.h"

int main(int argc, char** argv) {
  CLI::App app{"veskdb: administer Jet stand-in files and the stand-in SQL Server instance"};
  app.require_subcommand(1);
  vesk::veskdb::AddJetCommands(app);
  vesk::veskdb::AddJetImportCommand(*app.get_subcommand("jet"));
  vesk::veskdb::AddSqlCommands(app);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e);
  } catch (const vesk::Error& e) {
    std::cerr << "veskdb: " << e.Description() << " (" << e.Number() << ")\n";
    return 1;
  }
  return 0;
}
