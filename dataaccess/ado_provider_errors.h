#pragma once

// The failures a provider of the ADO-like model reports for the server it speaks to. ADO
// surfaces a server message as an HRESULT-style number with the server's text as the
// description; the numbers below are the ones a client sees for each kind of failure,
// whichever implementation of the model (the stand-in's or ODBC's) raised it. The
// server's own message number travels beside it (Error::SetNativeNumber).

#include <string>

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

inline Error CommandError(const std::string& text) {
  return Error(hresult::kErrorsInCommand, text);
}
// The same, with the number the real server gives the message (208, 2812, ...), which a
// TDS client sees.
inline Error CommandError(long server_number, const std::string& text) {
  return Error(hresult::kErrorsInCommand, text).SetNativeNumber(server_number);
}
// A statement that does not parse, with where in its text the parser stopped.
inline Error SyntaxError(long server_number, const std::string& text, TextPosition position) {
  return Error(hresult::kErrorsInCommand, text, position).SetNativeNumber(server_number);
}
inline Error IntegrityError(const std::string& text) {
  return Error(hresult::kIntegrityViolation, text);
}
inline Error ConversionError(const std::string& text) {
  return Error(hresult::kCantConvertValue, text);
}
inline Error ConversionError(long server_number, const std::string& text) {
  return Error(hresult::kCantConvertValue, text).SetNativeNumber(server_number);
}
inline Error TimeoutError() { return Error(hresult::kTimeout, "Query timeout expired"); }
inline Error ConnectionError(const std::string& text) { return Error(hresult::kUnspecified, text); }

}  // namespace vesk::ado
