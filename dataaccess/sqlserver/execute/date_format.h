#pragma once

// FORMAT(date, pattern[, culture]) for the date and time types: the custom patterns of
// .NET (yyyy, MM, dd, HH, hh, mm, ss, f to fffffff, tt, MMM, MMMM, ddd, dddd, zzz, quoted
// text, \x) and its one-letter standard ones (d, D, t, T, s, o, u, g, G) in en-US, the
// culture of us_english. Another culture, a number or a time (which the server formats
// as a TimeSpan) is refused with a message that says so, rather than formatted wrongly.

#include <optional>

#include "dataaccess/sqlserver/execute/scalar.h"

namespace vesk::sqlserver {

// nullopt when `e` is not FORMAT.
std::optional<Scalar> FormatFunction(Session& session, const Expression& e);

}  // namespace vesk::sqlserver
