#pragma once

// Dates and times as the server reads them from text and as the stand-in holds them
// ("YYYY-MM-DD HH:MM:SS", "YYYY-MM-DD").

#include <optional>
#include <string>
#include <string_view>

#include "dataaccess/variant.h"

namespace vesk::sqlserver {

struct DateParts {
  int year = 1900;
  unsigned month = 1, day = 1, hour = 0, minute = 0, second = 0;
};

// The forms the server reads under its default settings: ISO 8601 with '-' or 'T', the
// unseparated yyyymmdd, month/day/year, a time alone, or an empty text (1900-01-01).
// Fractions of a second are dropped.
std::optional<DateParts> ParseDateText(std::string_view text);
DateParts PartsOf(const Date& date);
Date DateOf(const DateParts& parts);
std::string DateTimeText(const DateParts& parts);
// Writes the 19 characters of DateTimeText at `out`, for a caller that keeps its own
// buffer; false (and `out` undefined) for a year outside 0..9999.
bool WriteDateTimeText(const DateParts& parts, char* out);
std::string DateOnlyText(const DateParts& parts);

}  // namespace vesk::sqlserver
