#pragma once

#include <CLI/CLI.hpp>

namespace vesk::veskdb {

// Each adds its subcommand tree to the root application.
void AddJetCommands(CLI::App& app);
void AddSqlCommands(CLI::App& app);
void AddPlanCommand(CLI::App& app);

// Thrown when a plan finds that the run would fail; the plan has said why.
struct PlanFailed {};

}  // namespace vesk::veskdb
