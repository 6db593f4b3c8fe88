#pragma once

#include <CLI/CLI.hpp>

namespace vesk::veskdb {

// Each adds its subcommand tree to the root application.
void AddJetCommands(CLI::App& app);
void AddSqlCommands(CLI::App& app);

}  // namespace vesk::veskdb
