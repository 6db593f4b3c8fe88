#include "tools/veskdb/server_message.h"

#include <fmt/format.h>

namespace vesk::veskdb {

namespace {
constexpr int kErrorLevel = 16;
}  // namespace

ServerMessageError ServerMessageError::At(int line, const std::string& note) const {
  return ServerMessageError(Number(), level_, state_, line,
                            note.empty() ? Description() : Description() + " " + note);
}

ServerMessageError AsServerMessage(const Error& error) {
  if (const auto* message = dynamic_cast<const ServerMessageError*>(&error)) return *message;
  return ServerMessageError(error.Number(), kErrorLevel, 1, 0, error.Description());
}

std::string FormatServerMessage(const ServerMessageError& message) {
  return fmt::format("Msg {}, Level {}, State {}, Line {}\n{}\n", message.Number(), message.Level(),
                     message.State(), message.Line() > 0 ? message.Line() : 1,
                     message.Description());
}

}  // namespace vesk::veskdb
