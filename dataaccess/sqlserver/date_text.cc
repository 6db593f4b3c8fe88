/*
 * Turns date text into DateParts by counting the digits of the first number and looking at the
 * character after it, which together pick the form. The helpers consume a string_view from the
 * front, so what remains after the date is handed to ReadTime. The calendar check comes last and
 * is shared by the forms that carry a date. Text that fits no form gives nullopt rather than an
 * exception.
 */
#include "dataaccess/sqlserver/date_text.h"

#include <cctype>
#include <chrono>

#include "dataaccess/sqlserver/text_util.h"

namespace vesk::sqlserver {

namespace {

bool ReadNumber(std::string_view& text, unsigned& out, std::size_t min_digits,
                std::size_t max_digits) {
  std::size_t n = 0;
  out = 0;
  // Digits beyond `max_digits` stay in `text` for the caller to deal with. The callers ask for at
  // most 8, so the value cannot overflow.
  while (n < text.size() && n < max_digits && std::isdigit(static_cast<unsigned char>(text[n]))) {
    out = out * 10 + static_cast<unsigned>(text[n] - '0');
    ++n;
  }
  // On failure `text` is untouched, but `out` has already been overwritten.
  if (n < min_digits) return false;
  text.remove_prefix(n);
  return true;
}

bool ReadTime(std::string_view text, DateParts& parts) {
  text = Trim(text);
  // A date with no time after it is valid and leaves the time fields as they were.
  if (text.empty()) return true;
  if (!ReadNumber(text, parts.hour, 1, 2)) return false;
  if (text.empty() || text.front() != ':') return false;
  text.remove_prefix(1);
  if (!ReadNumber(text, parts.minute, 2, 2)) return false;
  if (!text.empty() && text.front() == ':') {
    text.remove_prefix(1);
    if (!ReadNumber(text, parts.second, 2, 2)) return false;
    if (!text.empty() && (text.front() == '.' || text.front() == ':')) {
      text.remove_prefix(1);
      unsigned fraction = 0;
      if (!ReadNumber(text, fraction, 1, 7)) return false;  // below the second: dropped
    }
  }
  text = Trim(text);
  if (!text.empty()) {
    const bool pm = SameName(text, "PM");
    if (!pm && !SameName(text, "AM")) return false;
    if (parts.hour < 1 || parts.hour > 12) return false;
    // The remainder handles twelve o'clock: 12 AM becomes 0, 12 PM becomes 12 and 3 PM becomes 15.
    parts.hour = parts.hour % 12 + (pm ? 12 : 0);
  }
  return parts.hour <= 23 && parts.minute <= 59 && parts.second <= 59;
}

bool ValidDay(int year, unsigned month, unsigned day) {
  // The calendar type knows month lengths and leap years: 29 February passes for 2024 and fails
  // for 2023.
  return std::chrono::year_month_day(std::chrono::year(year), std::chrono::month(month),
                                     std::chrono::day(day))
      .ok();
}

}  // namespace

std::optional<DateParts> ParseDateText(std::string_view text) {
  text = Trim(text);
  DateParts parts;
  if (text.empty()) return parts;
  std::string_view rest = text;
  unsigned a = 0, b = 0, c = 0;
  const std::string_view original = rest;
  if (!ReadNumber(rest, a, 1, 8)) return std::nullopt;
  const std::size_t first_len = original.size() - rest.size();
  if (!rest.empty() && rest.front() == ':') {  // a time alone
    // The whole text is passed, not `rest`, because the hour has already been consumed from
    // `rest`.
    if (!ReadTime(text, parts)) return std::nullopt;
    return parts;
  }
  if (first_len == 8 && (rest.empty() || rest.front() == ' ' || rest.front() == 'T')) {
    // 20240315 splits into 2024, then 202403 % 100 = 3, then 15.
    parts.year = static_cast<int>(a / 10000);
    parts.month = a / 100 % 100;
    parts.day = a % 100;
  } else if (first_len == 4 && !rest.empty() &&
             (rest.front() == '-' || rest.front() == '/' || rest.front() == '.')) {
    const char sep = rest.front();
    rest.remove_prefix(1);
    // The second separator must repeat the first, so "2024-03/15" is refused.
    if (!ReadNumber(rest, b, 1, 2) || rest.empty() || rest.front() != sep) return std::nullopt;
    rest.remove_prefix(1);
    if (!ReadNumber(rest, c, 1, 2)) return std::nullopt;
    parts.year = static_cast<int>(a);
    parts.month = b;
    parts.day = c;
  } else if (first_len <= 2 && !rest.empty() &&
             (rest.front() == '/' || rest.front() == '-' || rest.front() == '.')) {
    const char sep = rest.front();
    rest.remove_prefix(1);
    if (!ReadNumber(rest, b, 1, 2) || rest.empty() || rest.front() != sep) return std::nullopt;
    rest.remove_prefix(1);
    const std::string_view before_year = rest;
    if (!ReadNumber(rest, c, 2, 4)) return std::nullopt;
    const std::size_t year_len = before_year.size() - rest.size();
    if (year_len == 3) return std::nullopt;
    parts.month = a;
    parts.day = b;
    // Two-digit years turn at 50: "49" is 2049 and "50" is 1950. Four digits are taken as written.
    parts.year = static_cast<int>(year_len == 2 ? (c < 50 ? 2000 + c : 1900 + c) : c);
  } else {
    return std::nullopt;
  }
  if (!rest.empty()) {
    if (rest.front() != ' ' && rest.front() != 'T') return std::nullopt;
    // Nothing need follow the separator: ReadTime accepts the empty remainder of "2024-03-15T".
    if (!ReadTime(rest.substr(1), parts)) return std::nullopt;
  }
  if (parts.year < 1 || parts.year > 9999 || !ValidDay(parts.year, parts.month, parts.day)) {
    return std::nullopt;
  }
  return parts;
}

}  // namespace vesk::sqlserver
