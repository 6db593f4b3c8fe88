#pragma once

// The ODBC escapes of date literals that the server reads in T-SQL text itself:
// {d 'yyyy-mm-dd'} and {ts 'yyyy-mm-dd hh:mm:ss[.fffffff]'}. They name the date in one
// fixed order, whatever the session's DATEFORMAT and language.

#include <optional>
#include <string>
#include <string_view>

namespace vesk::sqlserver {

// The escape's string in a form that every DATEFORMAT reads the same way (YYYYMMDD for a
// date, ISO 8601 with 'T' for a timestamp); nullopt when `kind` is neither "d" nor "ts"
// (letter case aside), or the string is not in the escape's form.
std::optional<std::string> EscapedDateText(std::string_view kind, std::string_view text);

}  // namespace vesk::sqlserver
