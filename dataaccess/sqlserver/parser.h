#pragma once

#include <string_view>
#include <vector>

#include "dataaccess/sqlserver/ast.h"

namespace vesk::sqlserver {

// Parses a batch: statements one after another, each optionally ended by ';', with GO
// lines between them allowed. Throws vesk::Error with the server's syntax messages.
std::vector<Statement> ParseBatch(std::string_view text);

}  // namespace vesk::sqlserver
