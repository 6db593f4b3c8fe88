#include "dataaccess/date_text.h"

#include <fmt/format.h>

#include <chrono>

namespace vesk {

namespace {

// The digits of text[at, at + width), or -1 when one of them is not a digit. The fields of
// a date are two or four digits wide, so no overflow can happen.
int FixedDigits(std::string_view text, std::size_t at, std::size_t width) {
  int value = 0;
  for (std::size_t i = at; i < at + width; ++i) {
    const unsigned digit = static_cast<unsigned char>(text[i]) - unsigned{'0'};
    if (digit > 9) return -1;
    value = value * 10 + static_cast<int>(digit);
  }
  return value;
}

bool IsLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

unsigned DaysInMonth(int year, int month) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// A valid calendar day of the years 100..9999 and a time of day is a valid Date; a field
// that FixedDigits could not read (-1) fails here too.
bool IsValidDateTime(int year, int month, int day, int hour, int minute, int second) {
  return year >= 100 && month >= 1 && month <= 12 && day >= 1 &&
         static_cast<unsigned>(day) <= DaysInMonth(year, month) && hour >= 0 && hour <= 23 &&
         minute >= 0 && minute <= 59 && second >= 0 && second <= 59;
}

// Writes `value` as exactly `width` digits at `out`; false when it does not fit.
bool PutDigits(char* out, long value, int width) {
  if (value < 0) return false;
  for (int i = width - 1; i >= 0; --i) {
    out[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  return value == 0;
}

}  // namespace

DateParts PartsOf(const Date& date) {
  const auto day = std::chrono::floor<std::chrono::days>(date.time);
  const std::chrono::year_month_day ymd(day);
  const std::chrono::hh_mm_ss hms(date.time - day);
  DateParts parts;
  parts.year = static_cast<int>(ymd.year());
  parts.month = static_cast<unsigned>(ymd.month());
  parts.day = static_cast<unsigned>(ymd.day());
  parts.hour = static_cast<unsigned>(hms.hours().count());
  parts.minute = static_cast<unsigned>(hms.minutes().count());
  parts.second = static_cast<unsigned>(hms.seconds().count());
  return parts;
}

Date DateOf(const DateParts& p) {
  return Date::FromParts(p.year, p.month, p.day, p.hour, p.minute, p.second);
}

// These run for every date a row carries, so the usual widths are written digit by digit:
// parsing a format pattern on each call cost more than the rest of a value's conversion.
bool WriteDateText(const DateParts& p, DateTextForm form, char* out) {
  out[4] = out[7] = '-';
  const bool date = PutDigits(&out[0], p.year, 4) && PutDigits(&out[5], p.month, 2) &&
                    PutDigits(&out[8], p.day, 2);
  if (form == DateTextForm::kDateOnly) return date;
  out[10] = ' ';
  out[13] = out[16] = ':';
  return date && PutDigits(&out[11], p.hour, 2) && PutDigits(&out[14], p.minute, 2) &&
         PutDigits(&out[17], p.second, 2);
}

std::string DateText(const DateParts& p, DateTextForm form) {
  std::string text(form == DateTextForm::kDateOnly ? 10 : 19, ' ');
  if (WriteDateText(p, form, text.data())) return text;
  if (form == DateTextForm::kDateOnly) {
    return fmt::format("{:04}-{:02}-{:02}", p.year, p.month, p.day);
  }
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", p.year, p.month, p.day, p.hour,
                     p.minute, p.second);
}

std::optional<DateParts> ReadDateTimeText(std::string_view text) {
  if (text.size() != 19 || text[4] != '-' || text[7] != '-' || text[10] != ' ' || text[13] != ':' ||
      text[16] != ':') {
    return std::nullopt;
  }
  const int year = FixedDigits(text, 0, 4);
  const int month = FixedDigits(text, 5, 2);
  const int day = FixedDigits(text, 8, 2);
  const int hour = FixedDigits(text, 11, 2);
  const int minute = FixedDigits(text, 14, 2);
  const int second = FixedDigits(text, 17, 2);
  if (!IsValidDateTime(year, month, day, hour, minute, second)) return std::nullopt;
  return DateParts{year,
                   static_cast<unsigned>(month),
                   static_cast<unsigned>(day),
                   static_cast<unsigned>(hour),
                   static_cast<unsigned>(minute),
                   static_cast<unsigned>(second)};
}

std::string Date::ToText() const { return DateTimeText(PartsOf(*this)); }

std::string Date::ToDateText() const { return DateOnlyText(PartsOf(*this)); }

Date Date::FromParts(int year, unsigned month, unsigned day, unsigned hour, unsigned minute,
                     unsigned second) {
  const auto days = std::chrono::sys_days(std::chrono::year(year) / std::chrono::month(month) /
                                          std::chrono::day(day));
  return Date{days + std::chrono::hours(hour) + std::chrono::minutes(minute) +
              std::chrono::seconds(second)};
}

// Every date a Jet row copy reads passes here, so the fields are read at their fixed
// places rather than cut out and parsed one by one.
std::optional<Date> Date::Parse(std::string_view text) {
  if (text.size() < 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  const int year = FixedDigits(text, 0, 4);
  const int month = FixedDigits(text, 5, 2);
  const int day = FixedDigits(text, 8, 2);
  int hour = 0, minute = 0, second = 0;
  if (text.size() > 10) {
    // " HH:MM" or " HH:MM:SS", with 'T' for the blank as well.
    if ((text[10] != ' ' && text[10] != 'T') || (text.size() != 16 && text.size() != 19) ||
        text[13] != ':') {
      return std::nullopt;
    }
    hour = FixedDigits(text, 11, 2);
    minute = FixedDigits(text, 14, 2);
    if (text.size() == 19) {
      if (text[16] != ':') return std::nullopt;
      second = FixedDigits(text, 17, 2);
    }
  }
  if (!IsValidDateTime(year, month, day, hour, minute, second)) return std::nullopt;
  return FromParts(year, static_cast<unsigned>(month), static_cast<unsigned>(day),
                   static_cast<unsigned>(hour), static_cast<unsigned>(minute),
                   static_cast<unsigned>(second));
}

}  // namespace vesk
