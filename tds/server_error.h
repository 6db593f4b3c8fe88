#pragma once

// The stand-in's failures as the server's numbered messages. The stand-in raises errors
// with ADO's HRESULT-style numbers and the server's text, and beside them the number of
// the server's message (dataaccess/server_messages.h); a TDS client sees that number with
// the severity and state the catalogue gives it.

#include <vector>

#include "platform/error.h"
#include "tds/tokens.h"

namespace vesk::tds {

// One message, or two for a refused BACKUP or RESTORE (the cause, then 3013).
std::vector<ServerMessage> MessagesFor(const Error& error);

// The severity a server gives the error `number` (16 for most).
std::uint8_t SeverityOf(std::int32_t number);

inline constexpr std::int32_t kLoginFailed = 18456;
// "BACKUP/RESTORE DATABASE is terminating abnormally.", after the cause of a refusal.
inline constexpr std::int32_t kTerminatingAbnormally = 3013;

}  // namespace vesk::tds
