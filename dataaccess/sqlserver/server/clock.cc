#include "dataaccess/sqlserver/server/clock.h"

#include <ctime>

#include "dataaccess/sqlserver/values/date_text.h"

namespace vesk::sqlserver {

std::string LocalDateTimeNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  DateParts parts;
  parts.year = local.tm_year + 1900;
  parts.month = static_cast<unsigned>(local.tm_mon + 1);
  parts.day = static_cast<unsigned>(local.tm_mday);
  parts.hour = static_cast<unsigned>(local.tm_hour);
  parts.minute = static_cast<unsigned>(local.tm_min);
  // A leap second reads as the last second of its minute, which the type can hold.
  parts.second = static_cast<unsigned>(local.tm_sec > 59 ? 59 : local.tm_sec);
  return DateTimeText(parts);
}

}  // namespace vesk::sqlserver
