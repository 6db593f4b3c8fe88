#include "dataaccess/odbc/diagnostics.h"

#include <sqlext.h>

#include "dataaccess/ado_errors.h"
#include "dataaccess/ado_provider_errors.h"

namespace vesk::odbc {

namespace {

namespace hresult = ado::hresult;

// "[FreeTDS][SQL Server]Invalid object name 'x'." -> "Invalid object name 'x'."
std::string WithoutPrefixes(std::string text) {
  while (!text.empty() && text.front() == '[') {
    const auto close = text.find(']');
    if (close == std::string::npos) break;
    text.erase(0, close + 1);
  }
  return text;
}

// The provider's number for the kind of failure the server's message number names.
long NumberFor(const Diagnostic& d) {
  if (d.state == "HYT00" || d.state == "HYT01" || d.native == 1222) return hresult::kTimeout;
  switch (d.native) {
    case 2627:
    case 2601:
    case 515:
    case 547:
    case 273:
      return hresult::kIntegrityViolation;
    case 245:
    case 241:
    case 235:
    case 8115:
    case 8152:
    case 2628:  // 8152 naming the table and column, from SQL Server 2019 on
    case 8169:
      return hresult::kCantConvertValue;
    case 18456:
    case 18452:
      return hresult::kAuthenticationFailed;
    case 3902:
    case 3903:
      return hresult::kNoTransaction;
    default:
      break;
  }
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
  for (SQLSMALLINT record = 1;; ++record) {
    SQLCHAR state[6] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    std::string text(1024, '\0');
    SQLRETURN rc = SQLGetDiagRec(handle_type, handle, record, state, &native,
                                 reinterpret_cast<SQLCHAR*>(text.data()),
                                 static_cast<SQLSMALLINT>(text.size()), &length);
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
  if (DriverMissing(diagnostics)) {
    return ado::ProviderNotFound();
  }
  const Diagnostic* first = nullptr;
  std::string text;
  for (const Diagnostic& d : diagnostics) {
    if (IsInformational(d)) continue;
    if (first == nullptr) first = &d;
    if (!text.empty()) text += '\n';
    text += d.text;
  }
  if (first == nullptr) return Error(hresult::kUnspecified, fallback_text);
  if (NumberFor(*first) == hresult::kTimeout) {
    return Error(hresult::kTimeout, "Query timeout expired");
  }
  return Error(NumberFor(*first), text);
}

void Check(SQLRETURN rc, SQLSMALLINT handle_type, SQLHANDLE handle, const char* what) {
  if (SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA) return;
  throw ToError(ReadDiagnostics(handle_type, handle), std::string(what) + " failed");
}

}  // namespace vesk::odbc
