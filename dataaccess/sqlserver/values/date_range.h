#pragma once

// The days each date type of the server holds, as a real server bounds them: datetime
// from 1753-01-01, smalldatetime from 1900-01-01 to 2079-06-06, date from 0001-01-01,
// the others to 9999-12-31. A value outside its type's range is an overflow, never a
// neighbouring day.

#include "dataaccess/date_text.h"

namespace vesk::sqlserver {

struct DateRange {
  int first_year;
  unsigned first_month, first_day;
  int last_year;
  unsigned last_month, last_day;

  // Whether the day of `p` lies within; its time of day is not looked at.
  constexpr bool Holds(const DateParts& p) const {
    const auto before = [](int y1, unsigned m1, unsigned d1, int y2, unsigned m2, unsigned d2) {
      return y1 != y2 ? y1 < y2 : m1 != m2 ? m1 < m2 : d1 < d2;
    };
    return !before(p.year, p.month, p.day, first_year, first_month, first_day) &&
           !before(last_year, last_month, last_day, p.year, p.month, p.day);
  }
};

inline constexpr DateRange kDateTimeRange{1753, 1, 1, 9999, 12, 31};
inline constexpr DateRange kSmallDateTimeRange{1900, 1, 1, 2079, 6, 6};
inline constexpr DateRange kDateRange{1, 1, 1, 9999, 12, 31};

}  // namespace vesk::sqlserver
