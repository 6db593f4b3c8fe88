#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "dataaccess/sqlserver/ast.h"

namespace vesk::sqlserver {

// Parses a batch: statements one after another, each optionally ended by ';', with GO
// lines between them allowed. Throws vesk::Error with the server's syntax messages.
// `starts`, when given, receives where each statement starts in `text`.
std::vector<Statement> ParseBatch(std::string_view text,
                                  std::vector<std::size_t>* starts = nullptr);

}  // namespace vesk::sqlserver
