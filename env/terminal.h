#pragma once

// The user's terminal, for the one thing the tools ask there that must not be echoed: a
// password. Like the pipes (env/pipe.h), a terminal is a descriptor the program reads and
// writes that is not a file, and it is kept in the file layer so no other layer opens one.

#include <optional>
#include <string>
#include <string_view>

namespace vesk::env {

// Standard input is a terminal (a user types), not a file or a pipe of a script.
bool StandardInputIsTerminal();
// Standard error is a terminal that a user watches.
bool StandardErrorIsTerminal();

// Shows `prompt` on the controlling terminal and reads one line there with echo off,
// restoring the terminal's settings afterwards. Nothing when there is no terminal to ask.
std::optional<std::string> ReadLineUnechoed(std::string_view prompt);

}  // namespace vesk::env
