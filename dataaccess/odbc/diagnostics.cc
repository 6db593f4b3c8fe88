/*
 * Turns the diagnostic records of a failed ODBC call into one Error. Check is the usual way in: it
 * lets successes through, and otherwise has ReadDiagnostics collect the handle's records and
 * ToError choose the number and join the texts. The records belong to the handle's latest call, so
 * they must be read before the handle is used again.
 */
#include "dataaccess/odbc/diagnostics.h"

#include <sqlext.h>

#include "dataaccess/ado_errors.h"
#include "dataaccess/ado_provider_errors.h"
#include "dataaccess/server_messages.h"

namespace vesk::odbc {

namespace {

namespace hresult = ado::hresult;

// "[FreeTDS][SQL Server]Invalid object name 'x'." -> "Invalid object name 'x'."
std::string WithoutPrefixes(std::string text) {
  // Stops at the first character that is not '[', so brackets further inside the message stay; a
  // '[' that is never closed is kept as well.
  while (!text.empty() && text.front() == '[') {
    const auto close = text.find(']');
    if (close == std::string::npos) break;
    text.erase(0, close + 1);
  }
  return text;
}

long NumberFor(const Diagnostic& d) {
  // The order of the tests decides: a timeout is recognised by its state before the native number
  // is looked up, since a driver's own timeout may carry native number 0.
  if (d.state == "HYT00" || d.state == "HYT01" ||
      d.native == server_messages::kLockRequestTimeOut.number) {
    return hresult::kTimeout;
  }
  // The kind the server's catalogue gives the message, as the stand-in raises it.
  const server_messages::FailureKind kind = server_messages::KindOf(d.native);
  if (kind != server_messages::FailureKind::kCommand) return ado::ProviderNumber(kind);
  // A failure the server did not number is the connection's or the driver's.
  if (d.native == 0 || d.state.starts_with("08") || d.state.starts_with("28")) {
    return hresult::kUnspecified;
  }
  return hresult::kErrorsInCommand;
}

bool IsInformational(const Diagnostic& d) { return d.state.starts_with("01"); }

}  // namespace

std::vector<Diagnostic> ReadDiagnostics(SQLSMALLINT handle_type, SQLHANDLE handle) {
  std::vector<Diagnostic> out;
  if (handle == SQL_NULL_HANDLE) return out;
  // Records count from 1, and the loop ends at the first number for which the call gives no
  // record.
  for (SQLSMALLINT record = 1;; ++record) {
    SQLCHAR state[6] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    std::string text(1024, '\0');
    SQLRETURN rc = SQLGetDiagRec(handle_type, handle, record, state, &native,
                                 reinterpret_cast<SQLCHAR*>(text.data()),
                                 static_cast<SQLSMALLINT>(text.size()), &length);
    // The length reported excludes the closing NUL. A message of 1500 bytes does not fit in 1024,
    // so the same record is read again into 1501; one of 1023 fits at once.
    if (rc == SQL_SUCCESS_WITH_INFO && length >= static_cast<SQLSMALLINT>(text.size())) {
      text.assign(static_cast<std::size_t>(length) + 1, '\0');
      rc = SQLGetDiagRec(handle_type, handle, record, state, &native,
                         reinterpret_cast<SQLCHAR*>(text.data()),
                         static_cast<SQLSMALLINT>(text.size()), &length);
    }
    if (!SQL_SUCCEEDED(rc)) break;
    text.resize(std::min<std::size_t>(static_cast<std::size_t>(length), text.size()));
    out.push_back({reinterpret_cast<const char*>(state), native, WithoutPrefixes(text)});
  }
  return out;
}

bool DriverMissing(const std::vector<Diagnostic>& diagnostics) {
  for (const Diagnostic& d : diagnostics) {
    if (d.state == "IM002" || d.state == "IM003") return true;
    if (d.state == "01000" && d.text.find("Can't open lib") != std::string::npos) return true;
  }
  return false;
}

Error ToError(const std::vector<Diagnostic>& diagnostics, const std::string& fallback_text) {
  // Must come before the loop: the "Can't open lib" record has state 01000, which the loop skips
  // as informational.
  if (DriverMissing(diagnostics)) {
    return ado::ProviderNotFound();
  }
  // The first record that is not informational sets the number, while the text gathers all such
  // records. For 01000, then 42S02 with native 208, then 42000, the error carries 208 and two
  // lines of text.
  const Diagnostic* first = nullptr;
  std::string text;
  for (const Diagnostic& d : diagnostics) {
    if (IsInformational(d)) continue;
    if (first == nullptr) first = &d;
    if (!text.empty()) text += '\n';
    text += d.text;
  }
  if (first == nullptr) return Error(hresult::kUnspecified, fallback_text);
  // A timeout gets one fixed text in place of the driver's wording, and no native number.
  if (NumberFor(*first) == hresult::kTimeout) {
    return Error(hresult::kTimeout, "Query timeout expired");
  }
  // The server's own number travels beside the provider's, as the stand-in's does.
  Error error(NumberFor(*first), text);
  if (first->native != 0) error.SetNativeNumber(first->native);
  return error;
}

void Check(SQLRETURN rc, SQLSMALLINT handle_type, SQLHANDLE handle, const char* what) {
  // SQL_NO_DATA passes as well, so callers that need to know about the end of the data must look
  // at `rc` themselves.
  if (SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA) return;
  throw ToError(ReadDiagnostics(handle_type, handle), std::string(what) + " failed");
}

}  // namespace vesk::odbc
