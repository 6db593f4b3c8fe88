/*
 * Moves a server failure to another line of its batch and lays it out as text for printing;
 * number, level and state pass through unchanged.
 */
#include "tools/veskdb/server_message.h"

#include <fmt/format.h>

namespace vesk::veskdb {

ServerMessageError ServerMessageError::At(int line, const std::string& note) const {
  return ServerMessageError(Number(), level_, state_, line,
                            note.empty() ? Description() : Description() + " " + note);
}

std::string FormatServerMessage(const ServerMessageError& message) {
  return fmt::format("Msg {}, Level {}, State {}, Line {}\n{}\n", message.Number(), message.Level(),
                     message.State(), message.Line() > 0 ? message.Line() : 1,
                     message.Description());
}

}  // namespace vesk::veskdb
