/*
 * Reads dates and times from text under the server's rules for day, month and year order.
 * ReadDateText does the main work: it takes the date apart, hands what follows to ReadTime and
 * checks the day against the calendar last. ParseDateText calls it with a fixed order, while
 * ReadIsoDateTime is a separate strict reader for one layout. The thread's current order is set by
 * DateOrderScope and read through CurrentDateOrder; ReadDateText does not consult it but takes the
 * order as an argument.
 */
#include "dataaccess/sqlserver/values/date_text.h"

#include <array>
#include <cctype>
#include <chrono>

#include "dataaccess/ascii_text.h"
#include "dataaccess/sqlserver/values/text_util.h"

namespace vesk::sqlserver {

namespace {

// The positions must match the values of DateOrder, because ParseDateOrder and DateOrderName cast
// between index and enumerator.
constexpr std::array<std::string_view, 6> kOrderNames = {"mdy", "dmy", "ymd", "ydm", "myd", "dym"};

thread_local DateOrder current_order = DateOrder::kMdy;

// The count of digits read, 0 when none (then `text` is unchanged).
std::size_t ReadNumber(std::string_view& text, unsigned& out, std::size_t max_digits) {
  std::size_t n = 0;
  out = 0;
  // Digits past max_digits stay in the text, where the caller's next check meets them. Callers ask
  // for at most 8, so the value fits an unsigned.
  while (n < text.size() && n < max_digits && std::isdigit(static_cast<unsigned char>(text[n]))) {
    out = out * 10 + static_cast<unsigned>(text[n] - '0');
    ++n;
  }
  text.remove_prefix(n);
  return n;
}

// Blank text succeeds and leaves the time in `parts` as it was. Hours may have one digit, but
// minutes and seconds need two, and seconds may be absent.
bool ReadTime(std::string_view text, DateParts& parts, unsigned& nanosecond, bool allow_meridiem) {
  text = Trim(text);
  if (text.empty()) return true;
  if (ReadNumber(text, parts.hour, 2) == 0) return false;
  if (text.empty() || text.front() != ':') return false;
  text.remove_prefix(1);
  if (ReadNumber(text, parts.minute, 2) != 2) return false;
  if (!text.empty() && text.front() == ':') {
    text.remove_prefix(1);
    if (ReadNumber(text, parts.second, 2) != 2) return false;
    if (!text.empty() && (text.front() == '.' || text.front() == ':')) {
      // The mark before the fraction changes its meaning: "10:20:30:5" is 5 milliseconds, while
      // "10:20:30.5" is half a second, scaled up to nine digits as 500000000 nanoseconds.
      const bool milliseconds = text.front() == ':';
      text.remove_prefix(1);
      unsigned fraction = 0;
      std::size_t digits = ReadNumber(text, fraction, milliseconds ? 3 : 7);
      if (digits == 0) return false;
      if (milliseconds) {
        nanosecond = fraction * 1000000;
      } else {
        for (; digits < 9; ++digits) fraction *= 10;
        nanosecond = fraction;
      }
    }
  }
  text = Trim(text);
  if (!text.empty()) {
    const bool pm = SameName(text, "PM");
    if (!allow_meridiem || (!pm && !SameName(text, "AM"))) return false;
    if (parts.hour < 1 || parts.hour > 12) return false;
    // The remainder turns 12 into 0 first, so 12 AM is hour 0, 12 PM is 12 and 1 PM is 13.
    parts.hour = parts.hour % 12 + (pm ? 12 : 0);
  }
  return parts.hour <= 23 && parts.minute <= 59 && parts.second <= 59;
}

// The calendar test knows month lengths and leap years, so 29 February passes only in a leap year.
bool ValidDay(int year, unsigned month, unsigned day) {
  return year >= 1 && year <= 9999 &&
         std::chrono::year_month_day(std::chrono::year(year), std::chrono::month(month),
                                     std::chrono::day(day))
             .ok();
}

bool IsSeparator(char c) { return c == '/' || c == '-' || c == '.'; }

// A two-digit year falls in 1950..2049.
int FullYear(unsigned year, std::size_t digits) {
  // The digits written decide, not the value: "49" is 2049 and "50" is 1950, but "0049" stays year
  // 49.
  if (digits > 2) return static_cast<int>(year);
  return static_cast<int>(year < 50 ? 2000 + year : 1900 + year);
}

DateReading Unreadable() { return {}; }

}  // namespace

std::optional<DateOrder> ParseDateOrder(std::string_view text) {
  for (std::size_t i = 0; i < kOrderNames.size(); ++i) {
    if (SameName(text, kOrderNames[i])) return static_cast<DateOrder>(i);
  }
  return std::nullopt;
}

std::string_view DateOrderName(DateOrder order) {
  return kOrderNames[static_cast<std::size_t>(order)];
}

DateOrder CurrentDateOrder() { return current_order; }

// Scopes must end in reverse order of creation on the thread that made them, since each puts back
// the order it found.
DateOrderScope::DateOrderScope(DateOrder order) : before_(current_order) { current_order = order; }
DateOrderScope::~DateOrderScope() { current_order = before_; }

DateReading ReadDateText(std::string_view text, DateOrder order, DashedYearFirst dashed) {
  text = Trim(text);
  DateReading r;
  if (text.empty()) {
    // Blank text counts as read and leaves the default parts.
    r.outcome = DateReading::Outcome::kRead;
    return r;
  }
  std::string_view rest = text;
  unsigned a = 0, b = 0, c = 0;
  const std::size_t a_len = ReadNumber(rest, a, 8);
  if (a_len == 0) return Unreadable();
  if (!rest.empty() && rest.front() == ':') {  // a time alone
    // Reading starts again from `text`, because the hour's digits are already gone from `rest`.
    if (!ReadTime(text, r.parts, r.nanosecond, true)) return Unreadable();
    r.outcome = DateReading::Outcome::kRead;
    return r;
  }
  bool iso_t = false;  // a 'T' may follow only the ISO 8601 date
  // Eight digits are year, month and day whatever the order: 20240131 gives 2024, then 202401 %
  // 100 = 1, then 31.
  if (a_len == 8) {
    if (!rest.empty() && rest.front() != ' ') return Unreadable();
    r.parts.year = static_cast<int>(a / 10000);
    r.parts.month = a / 100 % 100;
    r.parts.day = a % 100;
  } else if (rest.empty() || !IsSeparator(rest.front())) {
    return Unreadable();
  } else {
    const char sep = rest.front();
    rest.remove_prefix(1);
    const std::size_t b_len = ReadNumber(rest, b, 4);
    // Both separators must be the same, so "2024-01/31" is unreadable.
    if (b_len == 0 || rest.empty() || rest.front() != sep) return Unreadable();
    rest.remove_prefix(1);
    const std::size_t c_len = ReadNumber(rest, c, 4);
    if (c_len == 0) return Unreadable();
    if (a_len == 4) {
      // A four-digit year first stays first; ISO 8601 (with its 'T', or for the date
      // type) is year-month-day, any other takes day and month in the session's order.
      if (b_len > 2 || c_len > 2) return Unreadable();
      iso_t = sep == '-' && !rest.empty() && rest.front() == 'T';
      const bool iso = iso_t || (sep == '-' && dashed == DashedYearFirst::kIso);
      const std::string_view name = DateOrderName(order);
      // Only the relative place of 'd' and 'm' matters here: under dmy "2024/05/06" is 5 June,
      // under mdy it is 6 May.
      const bool day_first = !iso && name.find('d') < name.find('m');
      r.parts.year = static_cast<int>(a);
      r.parts.month = day_first ? c : b;
      r.parts.day = day_first ? b : c;
    } else {
      const std::string_view name = DateOrderName(order);
      const unsigned values[3] = {a, b, c};
      const std::size_t lengths[3] = {a_len, b_len, c_len};
      // Each letter of the order's name says what the number at its place is: "1/2/49" under dmy
      // is day 1, month 2, year 2049. Three digits fit no part, and only the year may have more
      // than two.
      for (std::size_t i = 0; i < 3; ++i) {
        const bool year = name[i] == 'y';
        if (lengths[i] == 3 || (!year && lengths[i] > 2)) return Unreadable();
        if (year) r.parts.year = FullYear(values[i], lengths[i]);
        if (name[i] == 'm') r.parts.month = values[i];
        if (name[i] == 'd') r.parts.day = values[i];
      }
    }
  }
  if (!rest.empty()) {
    const bool t = rest.front() == 'T';
    // A 'T' must follow the dashed year-first date and nothing else; other dates need a space
    // before the time.
    if (t != iso_t || (!t && rest.front() != ' ')) return Unreadable();
    rest.remove_prefix(1);
    // ReadTime accepts blank text, so a 'T' with no time after it has to be refused here. AM and
    // PM are allowed only after a space.
    if (t && Trim(rest).empty()) return Unreadable();
    if (!ReadTime(rest, r.parts, r.nanosecond, !t)) return Unreadable();
  } else if (iso_t) {
    return Unreadable();
  }
  // Well-formed text naming no real day, such as "2023-02-30", is told apart from unreadable text,
  // and its parts are still filled in.
  r.outcome = ValidDay(r.parts.year, r.parts.month, r.parts.day)
                  ? DateReading::Outcome::kRead
                  : DateReading::Outcome::kOutOfRange;
  return r;
}

// Accepts exactly the form 2024-01-31T10:20:30, without surrounding spaces, fraction or zone. The
// size is tested first, so the fixed indexes stay inside the text.
std::optional<DateParts> ReadIsoDateTime(std::string_view text) {
  if (text.size() != 19 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
      text[16] != ':') {
    return std::nullopt;
  }
  // Each part's digits: where it begins and how many.
  const auto number = [&](std::size_t at, std::size_t digits) -> std::optional<unsigned> {
    unsigned value = 0;
    for (std::size_t i = at; i < at + digits; ++i) {
      if (text[i] < '0' || text[i] > '9') return std::nullopt;
      value = value * 10 + static_cast<unsigned>(text[i] - '0');
    }
    return value;
  };
  const auto year = number(0, 4), month = number(5, 2), day = number(8, 2);
  const auto hour = number(11, 2), minute = number(14, 2), second = number(17, 2);
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  DateParts parts;
  parts.year = static_cast<int>(*year);
  parts.month = *month;
  parts.day = *day;
  parts.hour = *hour;
  parts.minute = *minute;
  parts.second = *second;
  if (!ValidDay(parts.year, parts.month, parts.day) || parts.hour > 23 || parts.minute > 59 ||
      parts.second > 59) {
    return std::nullopt;
  }
  return parts;
}

// The result does not depend on the thread's current order: "2024-05-06" is 6 May, and so is
// "05/06/2024". Fractions of a second are dropped, and an impossible day gives nullopt just as
// unreadable text does.
std::optional<DateParts> ParseDateText(std::string_view text) {
  const DateReading r = ReadDateText(text, DateOrder::kMdy, DashedYearFirst::kIso);
  if (r.outcome != DateReading::Outcome::kRead) return std::nullopt;
  return r.parts;
}

}  // namespace vesk::sqlserver
