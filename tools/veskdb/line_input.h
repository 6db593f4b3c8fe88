#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vesk::veskdb {

// One line of the interactive modes: edited with libedit, with history, on a terminal
// (showing `prompt`); read plainly from a pipe. Empty at the end of the input.
std::optional<std::string> ReadLine(const std::string& prompt);

// EXIT or QUIT ends an interactive mode.
bool IsExitLine(std::string_view line);

}  // namespace vesk::veskdb
