#include "dataaccess/sqlserver/values/datetime_ticks.h"

#include <fmt/format.h>

#include <chrono>
#include <cstdint>

namespace vesk::sqlserver {

namespace {

DateParts AddSeconds(const DateParts& parts, std::int64_t seconds) {
  Date d = DateOf(parts);
  d.time += std::chrono::seconds(seconds);
  return PartsOf(d);
}

unsigned MillisecondOfTicks(unsigned ticks) { return (ticks * 1000 + 150) / 300; }

}  // namespace

DateTimeValue RoundToDateTime(const DateParts& parts, unsigned nanosecond) {
  // Half a tick and more rounds up: .005 is .007, .0015 is .000, .9985 the next second.
  const std::uint64_t ticks =
      (std::uint64_t{nanosecond} * kDateTimeTicksPerSecond * 2 + 1000000000) / 2000000000;
  if (ticks < kDateTimeTicksPerSecond) return {parts, static_cast<unsigned>(ticks)};
  return {AddSeconds(parts, 1), 0};
}

DateParts RoundToSmallDateTime(const DateParts& parts, unsigned nanosecond) {
  // 29.999 s and more: the server looks at the milliseconds alone.
  const unsigned millisecond = parts.second * 1000 + nanosecond / 1000000;
  DateParts minute = parts;
  minute.second = 0;
  return millisecond >= 29999 ? AddSeconds(minute, 60) : minute;
}

std::string DateTimeHeldText(const DateTimeValue& value) {
  std::string text = DateTimeText(value.parts);
  if (value.ticks != 0) text += fmt::format(".{:03}", MillisecondOfTicks(value.ticks));
  return text;
}

unsigned TicksOfHeldText(std::string_view text) {
  const std::size_t dot = text.rfind('.');
  if (dot == std::string_view::npos || text.size() != dot + 4) return 0;
  unsigned millisecond = 0;
  for (const char c : text.substr(dot + 1)) {
    if (c < '0' || c > '9') return 0;
    millisecond = millisecond * 10 + static_cast<unsigned>(c - '0');
  }
  return (millisecond * kDateTimeTicksPerSecond + 500) / 1000;
}

unsigned NanosecondOfTicks(unsigned ticks) {
  return static_cast<unsigned>(std::uint64_t{ticks} * 1000000000 / kDateTimeTicksPerSecond);
}

std::string CurrentDateTimeDefault(bool small) {
  // Milliseconds since 1970, all that SQLite's clock gives; 'now' is one instant within
  // a statement, so every use reads the same time.
  const std::string ms =
      "(CAST(strftime('%s', 'now') AS INTEGER) * 1000 + "
      "CAST(substr(strftime('%f', 'now'), 4, 3) AS INTEGER))";
  if (small) {
    // 29.999 s and more round up, as RoundToSmallDateTime does.
    return fmt::format(
        "(strftime('%Y-%m-%d %H:%M:00', ({} + 30001) / 60000 * 60, "
        "'unixepoch', 'localtime'))",
        ms);
  }
  // Ticks of 1/300 s, half a tick and more rounded up, as RoundToDateTime does.
  const std::string ticks = fmt::format("(({} * 3 + 5) / 10)", ms);
  return fmt::format(
      "(strftime('%Y-%m-%d %H:%M:%S', {0} / 300, 'unixepoch', 'localtime') || "
      "CASE WHEN {0} % 300 = 0 THEN '' ELSE printf('.%03d', ({0} % 300 * 1000 + 150) / 300) "
      "END)",
      ticks);
}

}  // namespace vesk::sqlserver
