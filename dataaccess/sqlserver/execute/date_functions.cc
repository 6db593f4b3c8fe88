/*
 * Computes the date functions of the server's language: the clock, adding to a date, counting
 * between two dates, taking a part of one, and the end of a month. DateFunction picks the routine
 * by name; the routine resolves the date part where there is one and has DateTime2OfScalar read
 * the dates into days since 0001-01-01, ticks of 100 ns within the day, and an offset. Arithmetic
 * runs on that form, and DateTime2InType turns a resulting date back into the text held for its
 * type, with that type's rounding and range check. The session supplies DATEFIRST and evaluates
 * operands.
 */
#include "dataaccess/sqlserver/execute/date_functions.h"

#include <fmt/format.h>

#include <array>
#include <chrono>
#include <ctime>
#include <limits>

#include "dataaccess/sqlserver/errors.h"
#include "dataaccess/sqlserver/values/date_range.h"
#include "dataaccess/sqlserver/values/datetime_ticks.h"
#include "dataaccess/sqlserver/values/text_util.h"

namespace vesk::sqlserver {

namespace {

using std::chrono::sys_days;
using std::chrono::year_month_day;

// Ticks of the whole range times a count of weeks overflow 64 bits.
__extension__ typedef __int128 Wide;

// The order matters: IsTimePart takes the run from kHour to kNanosecond as the parts of a time, so
// a new part of the day belongs inside that run and others outside it.
enum class Part {
  kYear,
  kQuarter,
  kMonth,
  kDayOfYear,
  kDay,
  kWeek,
  kWeekday,
  kHour,
  kMinute,
  kSecond,
  kMillisecond,
  kMicrosecond,
  kNanosecond,
  kTzOffset,
  kIsoWeek,
};

struct PartName {
  std::string_view name;
  Part part;
};

// PartNotSupported shows the first name listed for a part, so the full name stands ahead of its
// abbreviations.
constexpr PartName kParts[] = {
    {"year", Part::kYear},       {"yy", Part::kYear},
    {"yyyy", Part::kYear},       {"quarter", Part::kQuarter},
    {"qq", Part::kQuarter},      {"q", Part::kQuarter},
    {"month", Part::kMonth},     {"mm", Part::kMonth},
    {"m", Part::kMonth},         {"dayofyear", Part::kDayOfYear},
    {"dy", Part::kDayOfYear},    {"y", Part::kDayOfYear},
    {"day", Part::kDay},         {"dd", Part::kDay},
    {"d", Part::kDay},           {"week", Part::kWeek},
    {"wk", Part::kWeek},         {"ww", Part::kWeek},
    {"weekday", Part::kWeekday}, {"dw", Part::kWeekday},
    {"w", Part::kWeekday},       {"hour", Part::kHour},
    {"hh", Part::kHour},         {"minute", Part::kMinute},
    {"mi", Part::kMinute},       {"n", Part::kMinute},
    {"second", Part::kSecond},   {"ss", Part::kSecond},
    {"s", Part::kSecond},        {"millisecond", Part::kMillisecond},
    {"ms", Part::kMillisecond},  {"microsecond", Part::kMicrosecond},
    {"mcs", Part::kMicrosecond}, {"nanosecond", Part::kNanosecond},
    {"ns", Part::kNanosecond},   {"tzoffset", Part::kTzOffset},
    {"tz", Part::kTzOffset},     {"iso_week", Part::kIsoWeek},
    {"isowk", Part::kIsoWeek},   {"isoww", Part::kIsoWeek},
};

constexpr std::array<std::string_view, 12> kMonths = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};
constexpr std::array<std::string_view, 7> kWeekdays = {
    "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};

// Day 0 of the days count. With a Monday here, days % 7 is 0 on Mondays, on which the weekday and
// week sums rest.
constexpr sys_days kEpoch = std::chrono::year{1} / std::chrono::January / 1;  // a Monday

const SqlType kInt{TypeId::kInt};

std::string FunctionName(const Expression& e) { return Lower(e.name); }

void ExpectArguments(const Expression& e, std::size_t least, std::size_t most) {
  if (e.operands.size() < least || e.operands.size() > most) {
    throw CommandError<msg::kFunctionRequiresArgumentS>(FunctionName(e),
                                                        e.operands.size() < least ? least : most);
  }
}

// The date part, written as a bare word (DATEADD(day, ...)).
Part PartOf(const Expression& e, const Expression& argument) {
  // A bare word arrives as a column expression; its name is compared here and not evaluated, so no
  // such column need exist.
  if (argument.kind == Expression::Kind::kColumn) {
    for (const PartName& p : kParts) {
      if (SameName(p.name, argument.name)) return p.part;
    }
  }
  const std::string written = argument.kind == Expression::Kind::kColumn ? argument.name : "";
  throw CommandError<msg::kNotRecognizedOption>(written, FunctionName(e));
}

Error PartNotSupported(const Expression& e, Part part, const SqlType& type) {
  std::string_view name;
  for (const PartName& p : kParts) {
    if (p.part == part) {
      name = p.name;
      break;
    }
  }
  return CommandError<msg::kDatepartNotSupportedDateFunctionData>(name, FunctionName(e),
                                                                  type.Name());
}

bool HasDate(const SqlType& t) { return t.id != TypeId::kTime; }
bool HasTime(const SqlType& t) { return t.id != TypeId::kDate; }
bool IsTimePart(Part p) { return p >= Part::kHour && p <= Part::kNanosecond; }

// A text argument is read as the server reads it for DATEPART: a datetime2, or a
// datetimeoffset when it carries an offset.
SqlType TypeOfArgument(const Scalar& s) {
  if (s.type.IsDateTime()) return s.type;
  SqlType t{TypeId::kDateTime2};
  t.scale = SqlType::kDefaultTimeScale;
  return t;
}

// nullopt for a Null.
std::optional<DateTime2> Argument(Session& session, const Expression& e, std::size_t i,
                                  SqlType* type) {
  // i counts from 0 and the message from 1. On a Null the function returns before *type is set, so
  // callers test the result before they use the type.
  const Scalar s = EvaluateScalar(session, e.operands[i]);
  if (IsNull(s.value)) return std::nullopt;
  const std::optional<DateTime2> v = DateTime2OfScalar(s);
  if (!v) {
    if (s.type.IsCharacter()) {
      throw ConversionError<msg::kConversionFailedWhenConvertingDateTime>();
    }
    throw ConversionError<msg::kArgumentDataTypeInvalidArgumentFunction>(s.type.Name(), i + 1,
                                                                         FunctionName(e));
  }
  if (type != nullptr) *type = TypeOfArgument(s);
  return v;
}

year_month_day YmdOf(const DateTime2& v) {
  return year_month_day{kEpoch + std::chrono::days{v.days}};
}

std::int64_t DayOfYear(const DateTime2& v) {
  const year_month_day d = YmdOf(v);
  return (sys_days{d} - sys_days{d.year() / std::chrono::January / 1}).count() + 1;
}

// Monday 1 .. Sunday 7.
int IsoWeekday(std::int64_t days) { return static_cast<int>(days % 7) + 1; }

// The + 7 keeps the remainder from going negative. With DATEFIRST 7, Sunday gives (7 - 7 + 7) % 7
// + 1 = 1 and Monday (1 - 7 + 7) % 7 + 1 = 2.
int Weekday(std::int64_t days, int datefirst) { return (IsoWeekday(days) - datefirst + 7) % 7 + 1; }

// The Thursday decides which year a week belongs to. Friday 1 January 2021 has its Thursday on 31
// December 2020, day 366, so the week is 365 / 7 + 1 = 53.
std::int64_t IsoWeek(const DateTime2& v) {
  // The week of the Thursday of this date's week.
  const std::int64_t thursday = v.days - (IsoWeekday(v.days) - 1) + 3;
  DateTime2 t;
  t.days = thursday;
  return (DayOfYear(t) - 1) / 7 + 1;
}

std::int64_t PartValue(const DateTime2& v, Part part, int datefirst) {
  const year_month_day d = YmdOf(v);
  switch (part) {
    case Part::kYear:
      return static_cast<int>(d.year());
    case Part::kQuarter:
      return (static_cast<unsigned>(d.month()) - 1) / 3 + 1;
    case Part::kMonth:
      return static_cast<unsigned>(d.month());
    case Part::kDayOfYear:
      return DayOfYear(v);
    case Part::kDay:
      return static_cast<unsigned>(d.day());
    case Part::kWeek: {
      DateTime2 first = v;
      first.days = v.days - DayOfYear(v) + 1;
      // Week 1 begins on 1 January, however short it is. In 2021 with DATEFIRST 7, 1 January is
      // weekday 6, so 2 January gives (1 + 5) / 7 + 1 = 1 and Sunday the 3rd gives (2 + 5) / 7 + 1
      // = 2.
      return (DayOfYear(v) - 1 + Weekday(first.days, datefirst) - 1) / 7 + 1;
    }
    case Part::kWeekday:
      return Weekday(v.days, datefirst);
    case Part::kHour:
      return v.ticks / (3600 * kTicksPerSecond);
    case Part::kMinute:
      return v.ticks / (60 * kTicksPerSecond) % 60;
    case Part::kSecond:
      return v.ticks / kTicksPerSecond % 60;
    case Part::kMillisecond:
      // This and the next two parts give the whole fraction in their own unit, not what the larger
      // unit leaves: 1,234,567 ticks are 123 milliseconds, 123,456 microseconds and 123,456,700
      // nanoseconds.
      return v.ticks % kTicksPerSecond / 10'000;
    case Part::kMicrosecond:
      return v.ticks % kTicksPerSecond / 10;
    case Part::kNanosecond:
      return v.ticks % kTicksPerSecond * 100;
    case Part::kTzOffset:
      return v.offset_minutes;
    case Part::kIsoWeek:
      return IsoWeek(v);
  }
  return 0;
}

void CheckPart(const Expression& e, Part part, const SqlType& type) {
  // A time has no date parts and a date no time parts. tzoffset passes for datetime2 too, the type
  // that TypeOfArgument gives to text.
  if ((!HasDate(type) && !IsTimePart(part) && part != Part::kTzOffset) ||
      (!HasTime(type) && IsTimePart(part)) ||
      (part == Part::kTzOffset && type.id != TypeId::kDateTimeOffset &&
       type.id != TypeId::kDateTime2)) {
    throw PartNotSupported(e, part, type);
  }
}

Scalar DatePartOf(Session& session, const Expression& e, bool name) {
  ExpectArguments(e, 2, 2);
  const Part part = PartOf(e, e.operands[0]);
  SqlType type;
  const std::optional<DateTime2> given = Argument(session, e, 1, &type);
  // A Null answers before CheckPart, so a part the type does not support fails only when there is
  // a value.
  if (!given) return {name ? SqlType{TypeId::kNVarChar, 30} : kInt, {}};
  const DateTime2 v = *given;
  CheckPart(e, part, type);
  const std::int64_t value = PartValue(v, part, session.date_settings().datefirst());
  if (!name) return {kInt, value};
  std::string text;
  if (part == Part::kMonth) {
    text = kMonths[static_cast<std::size_t>(value - 1)];
  } else if (part == Part::kWeekday) {
    // value depends on DATEFIRST while the table begins on Monday, so the name is looked up from
    // the day itself.
    text = kWeekdays[static_cast<std::size_t>(IsoWeekday(v.days) - 1)];
  } else if (part == Part::kTzOffset) {
    const std::int64_t m = value < 0 ? -value : value;
    text = fmt::format("{}{:02}:{:02}", value < 0 ? '-' : '+', m / 60, m % 60);
  } else {
    text = std::to_string(value);
  }
  return {SqlType{TypeId::kNVarChar, 30}, text};
}

// Counts months from year 0 so that division gives the year and the remainder the month: 31
// January 2024 plus 1 is 24288 + 0 + 1 = 24289, which is year 2024, month index 1, and the day
// drops to 29 February. The time and the offset stay. overflow is set but not cleared here, so the
// caller starts it at false.
DateTime2 AddMonths(DateTime2 v, std::int64_t months, bool& overflow) {
  const year_month_day d = YmdOf(v);
  const std::int64_t index =
      std::int64_t{static_cast<int>(d.year())} * 12 + static_cast<unsigned>(d.month()) - 1 + months;
  if (index < 12 || index >= 10000 * 12) {
    overflow = true;
    return v;
  }
  const std::chrono::year y{static_cast<int>(index / 12)};
  const std::chrono::month m{static_cast<unsigned>(index % 12 + 1)};
  const std::chrono::day last = (y / m / std::chrono::last).day();
  const year_month_day moved{y, m, d.day() > last ? last : d.day()};
  v.days = (sys_days{moved} - kEpoch).count();
  return v;
}

Scalar DateAdd(Session& session, const Expression& e) {
  ExpectArguments(e, 3, 3);
  const Part part = PartOf(e, e.operands[0]);
  const Scalar amount = EvaluateScalar(session, e.operands[1]);
  const Scalar date = EvaluateScalar(session, e.operands[2]);
  // A text date is a datetime to DATEADD, as it is to the real server.
  SqlType type = date.type.IsDateTime() ? date.type : SqlType{TypeId::kDateTime};
  if (IsNull(amount.value) || IsNull(date.value)) return {type, {}};
  if (part == Part::kTzOffset || part == Part::kIsoWeek) throw PartNotSupported(e, part, type);
  std::optional<DateTime2> given = DateTime2OfScalar(date);
  if (!given) {
    throw ConversionError<msg::kConversionFailedWhenConvertingDateTime>();
  }
  // Read as bigint first, so an amount that is too large for int but fits bigint reaches the range
  // test below and gets the int overflow message.
  const SqlValue n_value = ConvertStorage(amount.value, amount.type, SqlType{TypeId::kBigInt});
  const std::int64_t n = std::get<std::int64_t>(n_value);
  if (n < std::numeric_limits<std::int32_t>::min() ||
      n > std::numeric_limits<std::int32_t>::max()) {
    throw ConversionError<msg::kArithmeticOverflowConvertingExpression>("int");
  }
  if ((!HasDate(type) && !IsTimePart(part)) || (!HasTime(type) && IsTimePart(part))) {
    throw PartNotSupported(e, part, type);
  }
  DateTime2 v = *given;
  bool overflow = false;
  auto add_ticks = [&](Wide delta) {
    const Wide total = static_cast<Wide>(v.days) * kTicksPerDay + v.ticks + delta;
    if (type.id == TypeId::kTime) {
      // A time has no day to carry into and wraps round midnight: 23:00 plus 2 hours is 01:00. A
      // C++ remainder takes the sign of the dividend, so 01:00 less 2 hours leaves -1 hour and
      // needs a day added to become 23:00.
      std::int64_t t = static_cast<std::int64_t>(total % kTicksPerDay);
      if (t < 0) t += kTicksPerDay;
      v.ticks = t;
      return;
    }
    if (total < 0 || total >= static_cast<Wide>(kLastDay + 1) * kTicksPerDay) {
      overflow = true;
      return;
    }
    v.days = static_cast<std::int64_t>(total / kTicksPerDay);
    v.ticks = static_cast<std::int64_t>(total % kTicksPerDay);
  };
  switch (part) {
    case Part::kYear:
      v = AddMonths(v, n * 12, overflow);
      break;
    case Part::kQuarter:
      v = AddMonths(v, n * 3, overflow);
      break;
    case Part::kMonth:
      v = AddMonths(v, n, overflow);
      break;
    case Part::kDayOfYear:
    case Part::kDay:
    case Part::kWeekday:
      add_ticks(static_cast<Wide>(n) * (kTicksPerDay));
      break;
    case Part::kWeek:
      add_ticks(static_cast<Wide>(n) * (7 * kTicksPerDay));
      break;
    case Part::kHour:
      add_ticks(static_cast<Wide>(n) * (3600 * kTicksPerSecond));
      break;
    case Part::kMinute:
      add_ticks(static_cast<Wide>(n) * (60 * kTicksPerSecond));
      break;
    case Part::kSecond:
      add_ticks(static_cast<Wide>(n) * (kTicksPerSecond));
      break;
    case Part::kMillisecond:
      add_ticks(static_cast<Wide>(n) * (10'000));
      break;
    case Part::kMicrosecond:
      add_ticks(static_cast<Wide>(n) * (10));
      break;
    case Part::kNanosecond:
      // Whole 100 ns only; the rest is dropped, as by the server.
      add_ticks(n / 100);
      break;
    case Part::kTzOffset:
    case Part::kIsoWeek:
      break;
  }
  if (overflow) {
    throw ConversionError<msg::kAddingValueColumnCausedOverflow>(type.Name());
  }
  // The type's own precision applies last, so a datetime on a whole second plus 1 millisecond
  // comes back unchanged: the nearest 1/300 s is the second itself.
  return {type, DateTime2InType(v, type)};
}

// Numbers the period of the given part that v falls in, so a difference of two numbers counts
// boundaries crossed, not time passed: from 23:59 on 31 December to 00:00 the next day is 1 year,
// 1 month, 1 day and 1 minute.
Wide Boundary(const DateTime2& v, Part part) {
  const year_month_day d = YmdOf(v);
  const std::int64_t year = static_cast<int>(d.year());
  const Wide total = static_cast<Wide>(v.days) * kTicksPerDay + v.ticks;
  switch (part) {
    case Part::kYear:
      return year;
    case Part::kQuarter:
      return year * 4 + (static_cast<unsigned>(d.month()) - 1) / 3;
    case Part::kMonth:
      return year * 12 + static_cast<unsigned>(d.month()) - 1;
    case Part::kDayOfYear:
    case Part::kDay:
    case Part::kWeekday:
      return v.days;
    case Part::kWeek:
      // Day 0 is a Monday, so the + 1 moves the step to Sunday: Saturday, day 5, gives 6 / 7 = 0
      // and Sunday, day 6, gives 7 / 7 = 1.
      return (v.days + 1) / 7;  // weeks begin on Sunday, whatever DATEFIRST says
    case Part::kHour:
      return total / (3600 * kTicksPerSecond);
    case Part::kMinute:
      return total / (60 * kTicksPerSecond);
    case Part::kSecond:
      return total / kTicksPerSecond;
    case Part::kMillisecond:
      return total / 10'000;
    case Part::kMicrosecond:
      return total / 10;
    case Part::kNanosecond:
      // Late dates reach about 3.2e18 ticks, which times 100 no longer fits 64 bits; hence the
      // wide type.
      return total * 100;
    case Part::kTzOffset:
    case Part::kIsoWeek:
      break;
  }
  return 0;
}

DateTime2 AtUtc(DateTime2 v) {
  // 00:30 at +02:00 becomes 22:30 of the day before, so the day, and with it the month or year
  // that DateDiff compares, can change.
  const Wide total = static_cast<Wide>(v.days) * kTicksPerDay + v.ticks -
                     static_cast<Wide>(v.offset_minutes) * 60 * kTicksPerSecond;
  v.days = static_cast<std::int64_t>(total / kTicksPerDay);
  v.ticks = static_cast<std::int64_t>(total % kTicksPerDay);
  v.offset_minutes = 0;
  return v;
}

Scalar DateDiff(Session& session, const Expression& e) {
  ExpectArguments(e, 3, 3);
  const Part part = PartOf(e, e.operands[0]);
  SqlType start_type, end_type;
  const std::optional<DateTime2> start = Argument(session, e, 1, &start_type);
  const std::optional<DateTime2> end = Argument(session, e, 2, &end_type);
  if (!start || !end) return {kInt, {}};
  if (part == Part::kTzOffset || part == Part::kIsoWeek)
    throw PartNotSupported(e, part, start_type);
  // Both ends are taken to UTC, so values with different offsets are compared as instants.
  const Wide diff = Boundary(AtUtc(*end), part) - Boundary(AtUtc(*start), part);
  // The result is an int, which milliseconds fill after about 24 days and nanoseconds after about
  // 2 seconds.
  if (diff < std::numeric_limits<std::int32_t>::min() ||
      diff > std::numeric_limits<std::int32_t>::max()) {
    throw ConversionError<msg::kDatediffFunctionResultedOverflowNumberDateparts>();
  }
  return {kInt, static_cast<std::int64_t>(diff)};
}

Scalar EndOfMonth(Session& session, const Expression& e) {
  ExpectArguments(e, 1, 2);
  const SqlType date_type{TypeId::kDate};
  SqlType type;
  const std::optional<DateTime2> given = Argument(session, e, 0, &type);
  if (!given) return {date_type, {}};
  if (type.id == TypeId::kTime) {
    throw ConversionError<msg::kOperandTypeClashTimeIncompatibleDate>();
  }
  DateTime2 v = *given;
  if (e.operands.size() == 2) {
    const Scalar months = EvaluateScalar(session, e.operands[1]);
    if (IsNull(months.value)) return {date_type, {}};
    bool overflow = false;
    // AddMonths may already shorten the day, which does not matter since the last day of the month
    // reached is taken next: 31 January 2024 plus 1 month ends on 29 February.
    v = AddMonths(v, std::get<std::int64_t>(ConvertStorage(months.value, months.type, kInt)),
                  overflow);
    if (overflow) throw ConversionError<msg::kAddingValueColumnCausedOverflow>("date");
  }
  const year_month_day d = YmdOf(v);
  v.days = (sys_days{d.year() / d.month() / std::chrono::last} - kEpoch).count();
  v.ticks = 0;
  return {date_type, DateTime2InType(v, date_type)};
}

// The clock, to 100 ns, as local time, UTC, or local time with its offset.
enum class Clock { kLocal, kUtc, kOffset };

DateTime2 Now(Clock clock) {
  const auto now = std::chrono::system_clock::now();
  const auto since =
      std::chrono::duration_cast<std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>>(
          now.time_since_epoch());
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&seconds, &local);
  // tm_gmtoff is in seconds east of UTC, so adding it to the UTC count gives local time.
  const std::int64_t offset = clock == Clock::kUtc ? 0 : local.tm_gmtoff;
  // The system clock counts from 1970; this moves it onto days since 0001-01-01, a distance of
  // 719,162 days.
  const std::int64_t unix_epoch = (sys_days{std::chrono::year{1970} / 1 / 1} - kEpoch).count();
  DateTime2 v;
  const std::int64_t total = since.count() + offset * kTicksPerSecond;
  v.days = unix_epoch + total / kTicksPerDay;
  v.ticks = total % kTicksPerDay;
  if (clock == Clock::kOffset) v.offset_minutes = static_cast<int>(offset / 60);
  return v;
}

SqlType Precise(TypeId id) {
  SqlType t{id};
  t.scale = SqlType::kDefaultTimeScale;
  return t;
}

}  // namespace

// The text held for a precise type is read in one fixed order, while character data follows the
// current date order, which a cast style may have chosen. Null and values not held as text give
// nullopt.
std::optional<DateTime2> DateTime2OfScalar(const Scalar& value) {
  const auto* text = std::get_if<std::string>(&value.value);
  if (!text) return std::nullopt;
  if (value.type.IsPreciseTime()) return ReadDateTime2Text(*text, DateOrder::kMdy);
  if (value.type.IsDateTime()) {
    const std::optional<DateParts> parts = ParseDateText(*text);
    if (!parts) return std::nullopt;
    return DateTime2Of(*parts);
  }
  if (value.type.IsCharacter() || value.type.id == TypeId::kUnknown) {
    return ReadDateTime2Text(*text, CurrentDateOrder());
  }
  return std::nullopt;
}

SqlValue DateTime2InType(const DateTime2& value, const SqlType& type) {
  if (type.IsPreciseTime()) return DateTime2Text(value, type);
  const DateParts parts = PartsOfDateTime2(value);
  if (type.id == TypeId::kDate) return DateOnlyText(parts);
  const bool small = type.id == TypeId::kSmallDateTime;
  // datetime keeps its 1/300 s ticks and smalldatetime the minute, rounded as stored.
  const auto nanosecond = static_cast<unsigned>(value.ticks % kTicksPerSecond) * 100;
  const DateTimeValue held = small ? DateTimeValue{RoundToSmallDateTime(parts, nanosecond), 0}
                                   : RoundToDateTime(parts, nanosecond);
  // Tested after the rounding, which can carry a value at the very end up and out of the range.
  if (!(small ? kSmallDateTimeRange : kDateTimeRange).Holds(held.parts)) {
    throw ConversionError<msg::kAddingValueColumnCausedOverflow>(type.Name());
  }
  return DateTimeHeldText(held);
}

// Tries the names in turn; nullopt tells the caller that e is none of these functions, while a
// known name with a wrong count of arguments throws.
std::optional<Scalar> DateFunction(Session& session, const Expression& e) {
  const std::string& name = e.name;
  if (SameName(name, "SYSDATETIME") || SameName(name, "SYSUTCDATETIME")) {
    ExpectArguments(e, 0, 0);
    const SqlType type = Precise(TypeId::kDateTime2);
    const Clock clock = SameName(name, "SYSDATETIME") ? Clock::kLocal : Clock::kUtc;
    return Scalar{type, DateTime2Text(Now(clock), type)};
  }
  if (SameName(name, "SYSDATETIMEOFFSET")) {
    ExpectArguments(e, 0, 0);
    const SqlType type = Precise(TypeId::kDateTimeOffset);
    return Scalar{type, DateTime2Text(Now(Clock::kOffset), type)};
  }
  if (SameName(name, "GETDATE") || SameName(name, "CURRENT_TIMESTAMP") ||
      SameName(name, "GETUTCDATE")) {
    ExpectArguments(e, 0, 0);
    const SqlType type{TypeId::kDateTime};
    return Scalar{type, DateTime2InType(
                            Now(SameName(name, "GETUTCDATE") ? Clock::kUtc : Clock::kLocal), type)};
  }
  if (SameName(name, "DATEADD")) return DateAdd(session, e);
  if (SameName(name, "DATEDIFF")) return DateDiff(session, e);
  if (SameName(name, "DATEPART")) return DatePartOf(session, e, false);
  if (SameName(name, "DATENAME")) return DatePartOf(session, e, true);
  if (SameName(name, "EOMONTH")) return EndOfMonth(session, e);
  return std::nullopt;
}

}  // namespace vesk::sqlserver
