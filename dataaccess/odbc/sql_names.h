#pragma once

// Names written into T-SQL text and values into connection strings.

#include <string>

namespace vesk::odbc {

// `text` between `open` and `close`, each `close` inside doubled: how T-SQL names and
// ODBC connection-string values keep their content from ending them early.
std::string Enclosed(const std::string& text, char open, char close);

// [name] with ']' doubled.
inline std::string DelimitedName(const std::string& name) { return Enclosed(name, '[', ']'); }

}  // namespace vesk::odbc
