#pragma once

#include <CLI/CLI.hpp>

namespace vesk::veskdb {

// Each adds its subcommand tree to the root application.
void AddJetCommands(CLI::App& app);
void AddSqlCommands(CLI::App& app);
// Adds "import" below the jet subcommand.
void AddJetImportCommand(CLI::App& jet);
void AddPlanCommand(CLI::App& app);
void AddUndoCommand(CLI::App& app);

// Ends veskdb with `status` after a command has said why (a plan that would fail, an
// interactive session in which a batch failed).
struct StatusOnly {
  int status = 1;
};

}  // namespace vesk::veskdb
