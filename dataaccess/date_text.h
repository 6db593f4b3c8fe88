#pragma once

// Dates as text, both ways, for every engine and tool: the fixed form the stand-ins store
// and print, "YYYY-MM-DD HH:MM:SS", or "YYYY-MM-DD" where the time is no part of the value
// (the server's `date` type; a Jet date always carries its time). The reading of a
// Date's own text is Date::Parse (dataaccess/variant.h), defined here as well; the server's
// wider choice of input forms is its own (dataaccess/sqlserver/values/date_text.h).

#include <optional>
#include <string>
#include <string_view>

#include "dataaccess/variant.h"

namespace vesk {

struct DateParts {
  int year = 1900;
  unsigned month = 1, day = 1, hour = 0, minute = 0, second = 0;
};

DateParts PartsOf(const Date& date);
Date DateOf(const DateParts& parts);

enum class DateTextForm {
  kDateTime,  // 19 characters
  kDateOnly,  // 10 characters
};

// Zero-padded fixed widths; a year outside 0..9999 makes the text longer, never cut.
std::string DateText(const DateParts& parts, DateTextForm form);
// Writes the 19 or 10 characters of DateText at `out`, for a caller that keeps its own
// buffer; false (and `out` undefined) for a year outside 0..9999.
bool WriteDateText(const DateParts& parts, DateTextForm form, char* out);

// The parts of a text that is exactly what DateTimeText writes for a valid Date (the years
// 100 to 9999), without the work of making the Date; nullopt for any other text.
std::optional<DateParts> ReadDateTimeText(std::string_view text);

inline std::string DateTimeText(const DateParts& parts) {
  return DateText(parts, DateTextForm::kDateTime);
}
inline std::string DateOnlyText(const DateParts& parts) {
  return DateText(parts, DateTextForm::kDateOnly);
}
inline bool WriteDateTimeText(const DateParts& parts, char* out) {
  return WriteDateText(parts, DateTextForm::kDateTime, out);
}

}  // namespace vesk
