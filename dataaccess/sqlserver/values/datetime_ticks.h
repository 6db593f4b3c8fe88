#pragma once

// The time of day as the server's datetime and smalldatetime keep it. datetime counts ticks
// of 1/300 s, which it shows as milliseconds ending in 0, 3 or 7 (.000, .003, .007, .010,
// ...); smalldatetime keeps whole minutes, 29.998 s and less rounded down, 29.999 s and
// more up. A rounding that reaches the next second or minute carries into the date.
//
// The stand-in holds a datetime as "YYYY-MM-DD HH:MM:SS", followed by ".mmm" when its
// ticks are not a whole second.

#include <string>
#include <string_view>

#include "dataaccess/sqlserver/values/date_text.h"

namespace vesk::sqlserver {

inline constexpr unsigned kDateTimeTicksPerSecond = 300;

struct DateTimeValue {
  DateParts parts;     // to the second
  unsigned ticks = 0;  // past the second, below kDateTimeTicksPerSecond
};

// `parts` and a fraction of a second in nanoseconds, rounded to the nearest tick.
DateTimeValue RoundToDateTime(const DateParts& parts, unsigned nanosecond);
// The same, rounded to the minute.
DateParts RoundToSmallDateTime(const DateParts& parts, unsigned nanosecond);

// The held text of a datetime.
std::string DateTimeHeldText(const DateTimeValue& value);
// The ticks past the second of a held datetime text: 0 when it has no ".mmm".
unsigned TicksOfHeldText(std::string_view text);
// The fraction of a second, in nanoseconds, that `ticks` show as.
unsigned NanosecondOfTicks(unsigned ticks);

// The SQLite expression that a column's DEFAULT GETDATE() becomes: the clock's local time
// in the held text of a datetime, rounded to its ticks, or of a smalldatetime, rounded to
// the minute.
std::string CurrentDateTimeDefault(bool small);

}  // namespace vesk::sqlserver
