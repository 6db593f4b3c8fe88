#include "tools/veskdb/password_source.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "env/terminal.h"

namespace vesk::veskdb {

namespace {

// The terminal, when the user sits at one, with echo off while the password is typed. A
// script whose input is redirected is never held at a prompt.
std::optional<std::string> Prompt() {
  if (!env::StandardInputIsTerminal()) return std::nullopt;
  return env::ReadLineUnechoed("Password: ");
}

}  // namespace

std::optional<std::string> LoginPassword(const std::optional<std::string>& given) {
  if (given) return given;
  if (const char* value = std::getenv(kPasswordVariable)) return std::string(value);
  return Prompt();
}

void WipePasswordArgument(int argc, char** argv) {
  if (argc < 2 || std::strcmp(argv[1], "sql") != 0) return;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--") == 0) return;
    if (std::strcmp(argv[i], "-P") == 0 && i + 1 < argc) {
      std::memset(argv[i + 1], 'x', std::strlen(argv[i + 1]));
      ++i;
    } else if (std::strncmp(argv[i], "-P", 2) == 0) {
      std::memset(argv[i] + 2, 'x', std::strlen(argv[i] + 2));
    }
  }
}

}  // namespace vesk::veskdb
