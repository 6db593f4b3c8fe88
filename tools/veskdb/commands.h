#pragma once

#include <CLI/CLI.hpp>

namespace vesk::veskdb {

// Each adds its subcommand tree to the root application.
void AddJetCommands(CLI::App& app);
void AddSqlCommands(CLI::App& app);
// Adds "import" below the jet subcommand.
void AddJetImportCommand(CLI::App& jet);

}  // namespace vesk::veskdb
