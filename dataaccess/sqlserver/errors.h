#pragma once

// The failures the stand-in server reports are the ADO-like model's provider failures
// (dataaccess/ado_provider_errors.h); the server's code names them as its own. Each names
// its message of the server's catalogue, so that none is raised without its number.

#include <utility>

#include "dataaccess/ado_provider_errors.h"
#include "dataaccess/server_messages.h"

namespace vesk::sqlserver {

namespace hresult = ado::hresult;
namespace msg = server_messages;
using ado::ServerError;
using ado::TimeoutError;

template <const msg::Message& M, typename... Args>
Error CommandError(Args&&... args) {
  return ado::CommandError<M>(std::forward<Args>(args)...);
}
template <const msg::Message& M, typename... Args>
Error SyntaxError(TextPosition position, Args&&... args) {
  return ado::SyntaxError<M>(position, std::forward<Args>(args)...);
}
template <const msg::Message& M, typename... Args>
Error IntegrityError(Args&&... args) {
  return ado::IntegrityError<M>(std::forward<Args>(args)...);
}
template <const msg::Message& M, typename... Args>
Error ConversionError(Args&&... args) {
  return ado::ConversionError<M>(std::forward<Args>(args)...);
}
template <const msg::Message& M, typename... Args>
Error ConnectionError(Args&&... args) {
  return ado::ConnectionError<M>(std::forward<Args>(args)...);
}

}  // namespace vesk::sqlserver
