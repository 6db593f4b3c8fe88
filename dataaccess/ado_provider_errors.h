#pragma once

// The failures a provider of the ADO-like model reports for the server it speaks to. ADO
// surfaces a server message as an HRESULT-style number with the server's text as the
// description; the numbers below are the ones a client sees for each kind of failure,
// whichever implementation of the model (the stand-in's or ODBC's) raised it. The
// server's own message number travels beside it (Error::SetNativeNumber), taken from
// the server's catalogue of messages (dataaccess/server_messages.h).

#include <string>
#include <utility>

#include "dataaccess/server_messages.h"
#include "platform/error.h"

namespace vesk::ado {

namespace hresult {
// A statement the server refused: syntax, unknown object or column, DDL and restore errors.
inline constexpr long kErrorsInCommand = -2147217900;  // 0x80040E14
// A row the table rejected: key, NOT NULL, or a value the column cannot hold.
inline constexpr long kIntegrityViolation = -2147217873;  // 0x80040E2F
// A value that does not convert to the column's type.
inline constexpr long kCantConvertValue = -2147217913;  // 0x80040E07
// A statement still running, or still waiting for a lock, at the command timeout.
inline constexpr long kTimeout = -2147217871;  // 0x80040E31
// A login the server refused.
inline constexpr long kAuthenticationFailed = -2147217843;  // 0x80040E4D
// Connection-level failures: no such instance, login refused, database unavailable.
inline constexpr long kUnspecified = -2147467259;  // 0x80004005
// Transaction calls out of order.
inline constexpr long kNoTransaction = -2147168242;      // 0x8004D00E
inline constexpr long kTransactionExists = -2147168237;  // 0x8004D013
}  // namespace hresult

// The provider's number for each kind of failure of the server's messages.
constexpr long ProviderNumber(server_messages::FailureKind kind) {
  using server_messages::FailureKind;
  switch (kind) {
    case FailureKind::kCommand:
      return hresult::kErrorsInCommand;
    case FailureKind::kConversion:
      return hresult::kCantConvertValue;
    case FailureKind::kIntegrity:
      return hresult::kIntegrityViolation;
    case FailureKind::kLogin:
      return hresult::kAuthenticationFailed;
    case FailureKind::kNoTransaction:
      return hresult::kNoTransaction;
    case FailureKind::kLockTimeout:
      return hresult::kTimeout;
  }
  return hresult::kErrorsInCommand;
}

// Whether M may be raised as a failure of `kind`: the kind the catalogue gives its number,
// or any for the stand-in's own messages (the generic number), which the real server has
// no kind for.
template <const server_messages::Message& M>
constexpr bool RaisedAs(server_messages::FailureKind kind) {
  return M.number == server_messages::kGenericNumber || server_messages::KindOf(M.number) == kind;
}

// A failure that has no message of the server's: the client's own, or the driver's.
inline Error ConversionError(const std::string& text) {
  return Error(hresult::kCantConvertValue, text);
}
inline Error ConnectionError(const std::string& text) { return Error(hresult::kUnspecified, text); }

// A failure the server reports as its message M: the provider's number for the kind of
// failure, with the message's text and, beside it, the server's own number.
template <const server_messages::Message& M, typename... Args>
Error ServerError(long provider_number, Args&&... args) {
  return Error(provider_number, server_messages::Text<M>(std::forward<Args>(args)...))
      .SetNativeNumber(M.number);
}
template <const server_messages::Message& M, typename... Args>
Error CommandError(Args&&... args) {
  static_assert(RaisedAs<M>(server_messages::FailureKind::kCommand),
                "the catalogue gives this message another kind of failure");
  return ServerError<M>(hresult::kErrorsInCommand, std::forward<Args>(args)...);
}
// A statement that does not parse, with where in its text the parser stopped.
template <const server_messages::Message& M, typename... Args>
Error SyntaxError(TextPosition position, Args&&... args) {
  static_assert(RaisedAs<M>(server_messages::FailureKind::kCommand),
                "the catalogue gives this message another kind of failure");
  return Error(hresult::kErrorsInCommand, server_messages::Text<M>(std::forward<Args>(args)...),
               position)
      .SetNativeNumber(M.number);
}
template <const server_messages::Message& M, typename... Args>
Error IntegrityError(Args&&... args) {
  static_assert(RaisedAs<M>(server_messages::FailureKind::kIntegrity),
                "the catalogue gives this message another kind of failure");
  return ServerError<M>(hresult::kIntegrityViolation, std::forward<Args>(args)...);
}
template <const server_messages::Message& M, typename... Args>
Error ConversionError(Args&&... args) {
  static_assert(RaisedAs<M>(server_messages::FailureKind::kConversion),
                "the catalogue gives this message another kind of failure");
  return ServerError<M>(hresult::kCantConvertValue, std::forward<Args>(args)...);
}
template <const server_messages::Message& M, typename... Args>
Error ConnectionError(Args&&... args) {
  return ServerError<M>(hresult::kUnspecified, std::forward<Args>(args)...);
}
inline Error TimeoutError() {
  return ServerError<server_messages::kQueryTimeoutExpired>(hresult::kTimeout);
}

}  // namespace vesk::ado
