#include "tools/veskdb/commands.h"

namespace vesk::veskdb {

void AddSqlCommands(CLI::App& app) {
  app.add_subcommand("sql", "The stand-in SQL Server instance (to come)");
}

}  // namespace vesk::veskdb
