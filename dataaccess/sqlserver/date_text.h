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

// The forms the server reads under its default settings: ISO 8601 with '-' or 'T', the
// unseparated yyyymmdd, month/day/year, a time alone, or an empty text (1900-01-01).
// Fractions of a second are dropped.
std::optional<DateParts> ParseDateText(std::string_view text);

}  // namespace vesk::sqlserver
