#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "dataaccess/sqlserver/parse/ast.h"

namespace vesk::sqlserver {

// Parses a batch: statements one after another, each optionally ended by ';', with GO
// lines between them allowed. Throws vesk::Error with the server's syntax messages.
// `starts`, when given, receives where each statement starts in `text`.
std::vector<Statement> ParseBatch(std::string_view text,
                                  std::vector<std::size_t>* starts = nullptr);

// A value bound to a @name in the text, as a client's parameterized statement gives it.
// The value never passes through the tokenizer: it takes the place of a literal.
struct Parameter {
  std::string name;  // with its '@'; compared without regard to case
  Literal value;
};

// As above; a @name where a literal may stand takes the value of its parameter, and an
// unknown one fails as the server's undeclared variable does.
std::vector<Statement> ParseBatch(std::string_view text, const std::vector<Parameter>& parameters,
                                  std::vector<std::size_t>* starts = nullptr);

}  // namespace vesk::sqlserver
