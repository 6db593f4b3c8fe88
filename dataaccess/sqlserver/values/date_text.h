#pragma once

// Dates and times as the server reads them from text. They are held and printed in the
// one date text of the program (dataaccess/date_text.h).

#include <optional>
#include <string>
#include <string_view>

#include "dataaccess/date_text.h"

namespace vesk::sqlserver {

using vesk::DateOf;
using vesk::DateOnlyText;
using vesk::DateParts;
using vesk::DateTimeText;
using vesk::PartsOf;
using vesk::WriteDateTimeText;

// The order of day, month and year in a date written with separators (SET DATEFORMAT).
enum class DateOrder { kMdy, kDmy, kYmd, kYdm, kMyd, kDym };

// "mdy", "dmy"..., without regard to case; nullopt for anything else.
std::optional<DateOrder> ParseDateOrder(std::string_view text);
std::string_view DateOrderName(DateOrder order);

// The order the statements running on this thread read dates in: the session's, which it
// sets around each statement (DateOrderScope); mdy outside one.
DateOrder CurrentDateOrder();

class DateOrderScope {
 public:
  explicit DateOrderScope(DateOrder order);
  ~DateOrderScope();
  DateOrderScope(const DateOrderScope&) = delete;
  DateOrderScope& operator=(const DateOrderScope&) = delete;

 private:
  DateOrder before_;
};

struct DateReading {
  enum class Outcome {
    kRead,
    kOutOfRange,  // a form the server reads, naming a day that does not exist (242)
    kUnreadable,  // no form the server reads (241)
  };
  Outcome outcome = Outcome::kUnreadable;
  DateParts parts;
  unsigned nanosecond = 0;  // the fraction of the second, which each type rounds its own way
};

// Which reading of "YYYY-MM-DD" a type takes: datetime and smalldatetime read it by the
// date order (under dmy as year-day-month), date reads it as ISO 8601 always.
enum class DashedYearFirst { kByOrder, kIso };

// The forms the server reads: ISO 8601 with 'T' (YYYY-MM-DDThh:mm[:ss[.fff]]), the
// unseparated YYYYMMDD[ hh:mm[:ss[.fff]]], which no order changes; three numbers
// separated by '/', '-' or '.', read by `order` (a four-digit year first keeps year first,
// the other two as day and month fall in `order`); a time alone; an empty text
// (1900-01-01). A time may end in AM or PM. A fraction of a second after '.' is a decimal
// fraction of up to seven digits; after ':' it counts milliseconds.
DateReading ReadDateText(std::string_view text, DateOrder order, DashedYearFirst dashed);

// "YYYY-MM-DDThh:mm:ss" exactly, of a day and a time that exist: the ISO 8601 form a row
// copy writes a thousand times a statement, which every DATEFORMAT reads alike, read here
// without the general reading; nullopt for any other text, which ReadDateText reads as
// it reads all.
std::optional<DateParts> ReadIsoDateTime(std::string_view text);

// A date the stand-in holds or writes itself, in its own fixed text: read as under
// mdy, which keeps a year-first date year-month-day.
std::optional<DateParts> ParseDateText(std::string_view text);

}  // namespace vesk::sqlserver
