/*
 * Reads one line from the user, edited on a terminal and plain otherwise, and recognises the words
 * that end a session.
 */
#include "tools/veskdb/line_input.h"

#include <editline/readline.h>

#include <cstdlib>
#include <iostream>

#include "dataaccess/ascii_text.h"
#include "env/terminal.h"

namespace vesk::veskdb {

std::optional<std::string> ReadLine(const std::string& prompt) {
  if (env::StandardInputIsTerminal()) {
    char* raw = readline(prompt.c_str());
    if (raw == nullptr) return std::nullopt;
    // readline hands over a malloc'd buffer, so the text is copied before std::free releases it.
    std::string line = raw;
    std::free(raw);
    // A blank line stays out of the history but is still returned.
    if (!Trim(line).empty()) add_history(line.c_str());
    return line;
  }
  std::string line;
  if (!std::getline(std::cin, line)) return std::nullopt;
  return line;
}

bool IsExitLine(std::string_view line) {
  const std::string_view word = Trim(line);
  return EqualsIgnoreCase(word, "EXIT") || EqualsIgnoreCase(word, "QUIT") ||
         EqualsIgnoreCase(word, ".quit") || EqualsIgnoreCase(word, ".exit");
}

}  // namespace vesk::veskdb
