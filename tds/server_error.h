#pragma once

// The stand-in's failures as the server's numbered messages. The stand-in raises errors
// with ADO's HRESULT-style numbers and the server's text, and beside them the number of
// the server's message (dataaccess/server_messages.h); a TDS client sees that number with
// the severity and state the catalogue gives it.

#include <string>
#include <utility>
#include <vector>

#include "dataaccess/server_messages.h"
#include "platform/error.h"
#include "tds/tokens.h"

namespace vesk::tds {

// One message, or two for a refused BACKUP or RESTORE (the cause, then 3013).
std::vector<ServerMessage> MessagesFor(const Error& error);

// The catalogue's message M with its arguments in place, as the client reads it.
template <const server_messages::Message& M, typename... Args>
ServerMessage MessageOf(Args&&... args) {
  return {M.number, M.state, M.severity, server_messages::Text<M>(std::forward<Args>(args)...)};
}
// The message `number` with the text of the failure that carries it.
ServerMessage Numbered(std::int32_t number, std::string text);

}  // namespace vesk::tds
