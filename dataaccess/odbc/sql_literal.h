#pragma once

// A value written into T-SQL text as the literal the server converts to the column's type
// as it converts the value itself: numbers as numbers (floats with an exponent, so they
// stay floats), text as N'...' with quotes doubled, dates in forms that read the same under
// every language of the login (ISO 8601, or YYYYMMDD for a date-only text), binary as 0x....

#include <sql.h>

#include <string>

#include "dataaccess/literal_forms.h"
#include "dataaccess/variant.h"

namespace vesk::odbc {

// `column_type` is the column's ODBC SQL type: money meeting an integer column is rounded
// here, as the server rounds money (a numeric literal would be truncated). Throws
// vesk::Error for a float that is not finite.
void AppendLiteral(std::string& out, const Variant& value, SQLSMALLINT column_type);

// [name] with ']' doubled (Enclosed: how T-SQL names and ODBC connection-string values keep
// their content from ending them early).
inline std::string DelimitedName(const std::string& name) { return Enclosed(name, '[', ']'); }

}  // namespace vesk::odbc
