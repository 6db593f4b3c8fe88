#pragma once

// Where veskdb sql -U takes the login's password from: SQLCMDPASSWORD, as sqlcmd does, or
// a prompt on the terminal. -P (on the command line, where `ps` shows it to every user)
// is taken with a warning, and its text is wiped from the process's arguments.

#include <optional>
#include <string>

namespace vesk::veskdb {

inline constexpr const char* kPasswordVariable = "SQLCMDPASSWORD";

// `given` (-P) when set, else SQLCMDPASSWORD, else what the user types at the terminal
// without echo; nullopt when none of them has one.
std::optional<std::string> LoginPassword(const std::optional<std::string>& given);

// Overwrites the value of a "-P" option of `veskdb sql` in the argument vector, so that
// `ps` and /proc/PID/cmdline no longer show it. The caller parses a copy made before.
void WipePasswordArgument(int argc, char** argv);

}  // namespace vesk::veskdb
