/*
 * Carries time, datetime2 and datetimeoffset values between text, calendar parts and a pair of day
 * count and 100 ns ticks. Reading cuts the offset and the fraction off a copy of the text, lets
 * ReadDateText judge what remains, and joins the three results through DateTime2Of. Printing goes
 * back through PartsOfDateTime2 and cuts the digits beyond the scale, so a value must pass
 * RoundToScale first if it is to be rounded.
 */
#include "dataaccess/sqlserver/values/datetime2.h"

#include <fmt/format.h>

#include <cctype>
#include <chrono>
#include <cstdlib>

#include "dataaccess/sqlserver/values/text_util.h"

namespace vesk::sqlserver {

namespace {

using std::chrono::days;
using std::chrono::sys_days;
using std::chrono::year_month_day;

constexpr sys_days kEpoch = std::chrono::year{1} / std::chrono::January / 1;
constexpr int kMaxOffsetMinutes = 14 * 60;

std::int64_t PowerOfTen(int n) {
  std::int64_t p = 1;
  while (n-- > 0) p *= 10;
  return p;
}

// The cast matters: std::isdigit is undefined for a negative char, which a byte of non-ASCII text
// can be.
bool Digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// Takes a trailing "+hh:mm", "-hh:mm" or "Z" off `text`, where a time comes before it.
// False for an offset out of range.
bool TakeOffset(std::string& text, int& minutes) {
  minutes = 0;
  const std::size_t colon = text.find(':');
  if (colon == std::string::npos) return true;
  if (text.back() == 'Z' || text.back() == 'z') {
    text.pop_back();
    return true;
  }
  // From the end: mm, ':', h or hh, then the sign.
  const std::size_t n = text.size();
  // "12:34:56-05:30" ends in digits after a ':', so the scan steps back over "05" to the '-', sets
  // minutes to -330 and leaves "12:34:56". An ending of another shape is no offset and stays in
  // the text for ReadDateText to judge.
  if (n < 5 || !Digit(text[n - 1]) || !Digit(text[n - 2]) || text[n - 3] != ':') return true;
  std::size_t sign = n - 4;
  if (!Digit(text[sign])) return true;
  if (sign > 0 && Digit(text[sign - 1])) --sign;
  if (sign == 0 || (text[sign - 1] != '+' && text[sign - 1] != '-')) return true;
  --sign;
  // In "01-02-12:30" the '-' before 12 stands ahead of the first colon, so it separates the date
  // and nothing is cut.
  if (sign <= colon) return true;  // the sign must follow the time's own colon
  const int hours = std::atoi(text.c_str() + sign + 1);
  const int mins = std::atoi(text.c_str() + n - 2);
  if (mins > 59) return false;
  minutes = hours * 60 + mins;
  if (minutes > kMaxOffsetMinutes) return false;
  if (text[sign] == '-') minutes = -minutes;
  text.erase(sign);
  return true;
}

// Takes the digits below the second (".1234567") off the time in `text`. False for
// more than seven of them.
bool TakeFraction(std::string& text, std::int64_t& ticks) {
  ticks = 0;
  const std::size_t colon = text.find(':');
  if (colon == std::string::npos) return true;
  // The search starts at the colon so that the dots of a date such as "01.02.2024" are passed
  // over.
  const std::size_t point = text.find('.', colon);
  if (point == std::string::npos) return true;
  std::size_t end = point + 1;
  while (end < text.size() && Digit(text[end])) ++end;
  const std::size_t count = end - point - 1;
  if (count == 0 || count > 7) return false;
  // Scales the digits to seven places: ".5" is 5 * 10^6 = 5000000 ticks.
  ticks =
      std::atoll(text.substr(point + 1, count).c_str()) * PowerOfTen(7 - static_cast<int>(count));
  // Cuts just the point and its digits, so an AM or PM behind them stays for ReadDateText.
  text.erase(point, end - point);
  return true;
}

}  // namespace

DateTime2 DateTime2Of(const DateParts& parts) {
  const sys_days day =
      std::chrono::year{parts.year} / std::chrono::month{parts.month} / std::chrono::day{parts.day};
  DateTime2 v;
  // Day 0 is 0001-01-01, which makes 1900-01-01 day 693595. The parts must name a day that exists.
  v.days = (day - kEpoch).count();
  v.ticks = ((std::int64_t{parts.hour} * 60 + parts.minute) * 60 + parts.second) * kTicksPerSecond;
  return v;
}

DateParts PartsOfDateTime2(const DateTime2& value) {
  const year_month_day d{kEpoch + days{value.days}};
  const std::int64_t seconds = value.ticks / kTicksPerSecond;
  DateParts p;
  p.year = static_cast<int>(d.year());
  p.month = static_cast<unsigned>(d.month());
  p.day = static_cast<unsigned>(d.day());
  p.hour = static_cast<unsigned>(seconds / 3600);
  p.minute = static_cast<unsigned>(seconds / 60 % 60);
  p.second = static_cast<unsigned>(seconds % 60);
  return p;
}

std::optional<DateTime2> RoundToScale(const DateTime2& value, int scale, TypeId type) {
  DateTime2 v = value;
  const std::int64_t unit = PowerOfTen(SqlType::kDefaultTimeScale - scale);
  // At scale 3 the unit is 10000 ticks, so .1235 becomes (1235000 + 5000) / 10000 * 10000 =
  // 1240000, which is .124. At scale 7 the unit is 1 and nothing changes.
  v.ticks = (v.ticks + unit / 2) / unit * unit;
  // 23:59:59.9999999 at scale 0 rounds to exactly one day of ticks, leaving midnight, of the next
  // day unless the type is time.
  if (v.ticks >= kTicksPerDay) {
    v.ticks -= kTicksPerDay;
    if (type != TypeId::kTime) ++v.days;
  }
  if (v.days < 0 || v.days > kLastDay) return std::nullopt;
  // 0001-01-01 00:30 at +01:00 passes the check on its local day, but its UTC is half an hour
  // before the range, so it is refused here.
  if (type == TypeId::kDateTimeOffset) {
    // The range holds for the instant, at UTC, as well.
    const std::int64_t utc =
        v.days * kTicksPerDay + v.ticks - std::int64_t{v.offset_minutes} * 60 * kTicksPerSecond;
    if (utc < 0 || utc >= (kLastDay + 1) * kTicksPerDay) return std::nullopt;
  }
  return v;
}

std::optional<DateTime2> ReadDateTime2Text(std::string_view text, DateOrder order) {
  std::string rest(Trim(text));
  if (rest.empty()) return DateTime2Of(DateParts{});
  DateTime2 v;
  std::int64_t fraction = 0;
  if (!TakeOffset(rest, v.offset_minutes) || !TakeFraction(rest, fraction)) return std::nullopt;
  const DateReading r = ReadDateText(rest, order, DashedYearFirst::kIso);
  if (r.outcome != DateReading::Outcome::kRead) return std::nullopt;
  // Kept aside because the assignment below replaces the whole struct and would reset the offset
  // to 0.
  const int offset = v.offset_minutes;
  v = DateTime2Of(r.parts);
  v.ticks += fraction;
  v.offset_minutes = offset;
  return v;
}

std::string DateTime2Text(const DateTime2& value, const SqlType& type) {
  const DateParts p = PartsOfDateTime2(value);
  std::string text;
  if (type.id != TypeId::kTime) text = fmt::format("{:04}-{:02}-{:02} ", p.year, p.month, p.day);
  text += fmt::format("{:02}:{:02}:{:02}", p.hour, p.minute, p.second);
  if (type.scale > 0) {
    const std::int64_t below = value.ticks % kTicksPerSecond;
    // Divides without rounding and pads with leading zeros: 50000 ticks at scale 3 give 5, printed
    // as ".005".
    text += fmt::format(".{:0{}}", below / PowerOfTen(SqlType::kDefaultTimeScale - type.scale),
                        type.scale);
  }
  if (type.id == TypeId::kDateTimeOffset) {
    // The sign is printed apart from the hours, as -30 minutes would otherwise lose it in m / 60 =
    // 0.
    const int m = std::abs(value.offset_minutes);
    text += fmt::format(" {}{:02}:{:02}", value.offset_minutes < 0 ? '-' : '+', m / 60, m % 60);
  }
  return text;
}

std::string CurrentTimeDefault(const SqlType& type) {
  const bool time = type.id == TypeId::kTime;
  const bool offset = type.id == TypeId::kDateTimeOffset;
  // "HH:MM:SS" takes 8 characters and the date with its space 11 more; a scale above 0 adds the
  // point and its digits. The clock's three decimals and the four zeros make seven, enough for the
  // largest scale, and a smaller one cuts digits without rounding.
  const int length = (time ? 8 : 19) + (type.scale > 0 ? type.scale + 1 : 0);
  return fmt::format("(substr(strftime('{}%H:%M:%f', 'now'{}) || '0000', 1, {}){})",
                     time ? "" : "%Y-%m-%d ", offset ? "" : ", 'localtime'", length,
                     offset ? " || ' +00:00'" : "");
}

}  // namespace vesk::sqlserver
