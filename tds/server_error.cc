#include "tds/server_error.h"

#include <string_view>

#include "dataaccess/server_messages.h"
#include "dataaccess/sqlserver/errors.h"

namespace vesk::tds {

namespace {

namespace msg = server_messages;

std::vector<ServerMessage> MessagesWithoutPlace(const Error& error) {
  // A client over TDS waits on a lock, not on a query timer of its own.
  if (error.Number() == sqlserver::hresult::kTimeout) {
    return {MessageOf<msg::kLockRequestTimeOut>()};
  }
  // Every failure the stand-in raises names its message; one that comes from elsewhere
  // (a fault of this program) is the generic one.
  const auto number = error.NativeNumber() != 0 ? static_cast<std::int32_t>(error.NativeNumber())
                                                : msg::kGenericNumber;
  const std::string text = error.Description();
  // A refused BACKUP or RESTORE ends with the statement's own 3013 after the cause.
  for (const char* statement : {"RESTORE DATABASE", "BACKUP DATABASE"}) {
    ServerMessage ending = MessageOf<msg::kTerminatingAbnormally>(statement);
    if (!text.ends_with(ending.text)) continue;
    std::string cause = text.substr(0, text.size() - ending.text.size());
    while (!cause.empty() && (cause.back() == '\n' || cause.back() == ' ')) cause.pop_back();
    std::vector<ServerMessage> out;
    if (!cause.empty()) out.push_back(Numbered(number, std::move(cause)));
    out.push_back(std::move(ending));
    return out;
  }
  return {Numbered(number, text)};
}

}  // namespace

ServerMessage Numbered(std::int32_t number, std::string text) {
  const msg::Message m = msg::Find(number);
  return {number, m.state, m.severity, std::move(text)};
}

std::vector<ServerMessage> MessagesFor(const Error& error) {
  std::vector<ServerMessage> messages = MessagesWithoutPlace(error);
  // A statement that does not parse names where in the batch the parser stopped.
  if (error.Position()) {
    for (ServerMessage& m : messages) m.line = error.Position()->line;
  }
  return messages;
}

}  // namespace vesk::tds
