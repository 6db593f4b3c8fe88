#include "tools/veskdb/commands.h"

namespace vesk::veskdb {

void AddJetCommands(CLI::App& app) { app.add_subcommand("jet", "Jet stand-in files (to come)"); }

}  // namespace vesk::veskdb
