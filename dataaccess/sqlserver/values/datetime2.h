#pragma once

// The date and time types that count to 100 ns: time(n), datetime2(n) and
// datetimeoffset(n), n the digits of a second (0..7). A value is held as the text the
// server prints for it at its column's scale, so that the values of one column sort
// as text in time order:
//   time(3)            "12:34:56.123"
//   datetime2(7)       "2024-02-29 12:34:56.1234567"
//   datetimeoffset(0)  "2024-02-29 12:34:56 +01:00"
// (a datetimeoffset column therefore sorts by its local times, not by the instants).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "dataaccess/sqlserver/values/date_text.h"
#include "dataaccess/sqlserver/values/types.h"

namespace vesk::sqlserver {

inline constexpr std::int64_t kTicksPerSecond = 10'000'000;
inline constexpr std::int64_t kTicksPerDay = 86'400 * kTicksPerSecond;
// 0001-01-01 to 9999-12-31, the range of date, datetime2 and datetimeoffset.
inline constexpr std::int64_t kLastDay = 3'652'058;

struct DateTime2 {
  std::int64_t days = 0;   // since 0001-01-01, as written (the local date of an offset)
  std::int64_t ticks = 0;  // 100 ns since midnight
  int offset_minutes = 0;  // datetimeoffset: the local time less this is UTC

  friend bool operator==(const DateTime2&, const DateTime2&) = default;
};

// The value at 1900-01-01 midnight, where a time alone falls.
DateTime2 DateTime2Of(const DateParts& parts);
DateParts PartsOfDateTime2(const DateTime2& value);

// Rounds to `scale` digits of a second, half away from zero, as the server does; a
// time wraps past midnight, a date that rounds past 9999-12-31 is nullopt, and so is a
// datetimeoffset whose UTC falls outside 0001-01-01 to 9999-12-31.
std::optional<DateTime2> RoundToScale(const DateTime2& value, int scale, TypeId type);

// The text as the server reads it for one of the three types: a date in the forms the
// datetime type takes (but "YYYY-MM-DD" always ISO 8601), a time with up to seven
// digits of a second, and an offset "+hh:mm", "-hh:mm" or "Z" at the end. Read by
// `order` (SET DATEFORMAT). nullopt for a text the server does not read (241).
std::optional<DateTime2> ReadDateTime2Text(std::string_view text, DateOrder order);

// The held and printed text of `type` at its scale.
std::string DateTime2Text(const DateTime2& value, const SqlType& type);

// The SQLite expression that a column of `type` with DEFAULT SYSDATETIME() fills itself
// with: local time for time and datetime2, UTC at +00:00 for datetimeoffset (SQLite's
// clock gives milliseconds; the digits beyond are zeros).
std::string CurrentTimeDefault(const SqlType& type);

}  // namespace vesk::sqlserver
