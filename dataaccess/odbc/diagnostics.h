#pragma once

// ODBC diagnostic records, and the one vesk::Error a failed call becomes: the server's
// messages (without the driver's "[vendor][component]" prefixes) under the HRESULT-style
// number that the in-process stand-in gives for the same kind of failure.

#include <sql.h>

#include <string>
#include <vector>

#include "platform/error.h"

namespace vesk::odbc {

struct Diagnostic {
  std::string state;  // SQLSTATE, five characters
  long native = 0;    // the server's message number, 0 for the driver's own
  std::string text;   // without the driver's prefixes
};

std::vector<Diagnostic> ReadDiagnostics(SQLSMALLINT handle_type, SQLHANDLE handle);

// Whether the driver manager could not find or load the driver (IM002, IM003, or a
// "Can't open lib" warning): the provider is not installed.
bool DriverMissing(const std::vector<Diagnostic>& diagnostics);

// The error of a failed call: every error message of the call, in order, on lines of its
// own (a refused RESTORE: the cause, then "RESTORE DATABASE is terminating abnormally.");
// informational messages are left out.
Error ToError(const std::vector<Diagnostic>& diagnostics, const std::string& fallback_text);

// Throws the error of a failed call on `handle` unless `rc` is a success.
void Check(SQLRETURN rc, SQLSMALLINT handle_type, SQLHANDLE handle, const char* what);

}  // namespace vesk::odbc
