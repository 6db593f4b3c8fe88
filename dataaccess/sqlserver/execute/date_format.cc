/*
 * Writes a date value as text by a .NET pattern. FormatFunction evaluates and checks the
 * arguments, Standard turns a one-letter pattern into the custom pattern it stands for, and
 * Formatted walks the result by runs of equal letters. An empty text serves as the sign of refusal
 * between them: Standard and Formatted return it for a pattern they cannot use, and FormatFunction
 * turns it into Null.
 */
#include "dataaccess/sqlserver/execute/date_format.h"

#include <fmt/format.h>

#include <array>
#include <chrono>
#include <cstdlib>

#include "dataaccess/sqlserver/errors.h"
#include "dataaccess/sqlserver/execute/date_functions.h"
#include "dataaccess/sqlserver/values/text_util.h"

namespace vesk::sqlserver {

namespace {

constexpr std::array<std::string_view, 12> kMonths = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};
constexpr std::array<std::string_view, 7> kDays = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                                   "Friday", "Saturday", "Sunday"};

const SqlType kResult{TypeId::kNVarChar, 4000};

// The en-US meaning of the one-letter standard patterns.
std::optional<std::string_view> Standard(std::string_view pattern, const SqlType& type) {
  // nullopt means that the pattern is to be read as a custom one, which is not the same as the
  // empty text below.
  if (pattern.size() != 1) return std::nullopt;
  switch (pattern[0]) {
    case 'd':
      return "M/d/yyyy";
    case 'D':
      return "dddd, MMMM d, yyyy";
    case 't':
      return "h:mm tt";
    case 'T':
      return "h:mm:ss tt";
    case 'g':
      return "M/d/yyyy h:mm tt";
    case 'G':
      return "M/d/yyyy h:mm:ss tt";
    case 's':
      return "yyyy'-'MM'-'dd'T'HH':'mm':'ss";
    case 'u':
      return "yyyy'-'MM'-'dd HH':'mm':'ss'Z'";
    case 'm':
    case 'M':
      return "MMMM d";
    case 'y':
    case 'Y':
      return "MMMM yyyy";
    case 'o':
    case 'O':
      return type.id == TypeId::kDateTimeOffset ? "yyyy'-'MM'-'dd'T'HH':'mm':'ss'.'fffffffzzz"
                                                : "yyyy'-'MM'-'dd'T'HH':'mm':'ss'.'fffffff";
    default:
      return "";  // no standard pattern: refused
  }
}

// Counts the equal characters from at on, at itself included, so the result is at least 1 and the
// walk in Formatted moves forward.
std::size_t RunOf(std::string_view p, std::size_t at) {
  std::size_t n = 1;
  while (at + n < p.size() && p[at + n] == p[at]) ++n;
  return n;
}

std::string Formatted(const DateTime2& v, std::string_view pattern) {
  const DateParts p = PartsOfDateTime2(v);
  const int weekday = static_cast<int>(v.days % 7);  // 0001-01-01 was a Monday
  std::string out;
  for (std::size_t i = 0; i < pattern.size();) {
    const char c = pattern[i];
    const std::size_t n = RunOf(pattern, i);
    switch (c) {
      case 'y':
        // 2005 gives 5 for y, 05 for yy, 2005 for yyyy and 02005 for yyyyy.
        out += n == 1   ? fmt::format("{}", p.year % 100)
               : n == 2 ? fmt::format("{:02}", p.year % 100)
                        : fmt::format("{:0{}}", p.year, n);
        break;
      case 'M':
        out += n == 1   ? fmt::format("{}", p.month)
               : n == 2 ? fmt::format("{:02}", p.month)
               : n == 3 ? std::string(kMonths[p.month - 1].substr(0, 3))
                        : std::string(kMonths[p.month - 1]);
        break;
      case 'd':
        out += n == 1   ? fmt::format("{}", p.day)
               : n == 2 ? fmt::format("{:02}", p.day)
               : n == 3 ? std::string(kDays[static_cast<std::size_t>(weekday)].substr(0, 3))
                        : std::string(kDays[static_cast<std::size_t>(weekday)]);
        break;
      case 'H':
        out += n == 1 ? fmt::format("{}", p.hour) : fmt::format("{:02}", p.hour);
        break;
      case 'h': {
        // The 12-hour clock has no 0: hours 0 and 12 both show 12, and 13 shows 1.
        const unsigned h = p.hour % 12 == 0 ? 12 : p.hour % 12;
        out += n == 1 ? fmt::format("{}", h) : fmt::format("{:02}", h);
        break;
      }
      case 'm':
        out += n == 1 ? fmt::format("{}", p.minute) : fmt::format("{:02}", p.minute);
        break;
      case 's':
        out += n == 1 ? fmt::format("{}", p.second) : fmt::format("{:02}", p.second);
        break;
      case 'f':
      case 'F': {
        // A tick is 100 ns, so there are 7 digits at most to give.
        if (n > 7) return {};
        std::int64_t digits = v.ticks % kTicksPerSecond;
        // Cuts the 7 digits down to n: 1,234,567 ticks with fff divide by 10 four times and leave
        // 123. Leading zeros come back through the padding to n.
        for (std::size_t k = n; k < 7; ++k) digits /= 10;
        std::string text = fmt::format("{:0{}}", digits, n);
        if (c == 'F') {
          while (!text.empty() && text.back() == '0') text.pop_back();
          // FFF writes .500 as .5; when nothing remains, the point already written goes too.
          if (text.empty() && !out.empty() && out.back() == '.') out.pop_back();
        }
        out += text;
        break;
      }
      case 't':
        out += n == 1 ? (p.hour < 12 ? "A" : "P") : (p.hour < 12 ? "AM" : "PM");
        break;
      case 'z': {
        const int m = std::abs(v.offset_minutes);
        const char sign = v.offset_minutes < 0 ? '-' : '+';
        // -330 minutes give -5 for z, -05 for zz and -05:30 for zzz; the sign is written apart so
        // that it appears once.
        out += n == 1   ? fmt::format("{}{}", sign, m / 60)
               : n == 2 ? fmt::format("{}{:02}", sign, m / 60)
                        : fmt::format("{}{:02}:{:02}", sign, m / 60, m % 60);
        break;
      }
      case '\'':
      case '"': {
        const std::size_t end = pattern.find(c, i + 1);
        if (end == std::string_view::npos) return {};
        // The text between the quotes is copied unread, and i jumps past the closing quote, so the
        // step by n at the bottom is skipped.
        out += pattern.substr(i + 1, end - i - 1);
        i = end + 1;
        continue;
      }
      case '%':  // a custom pattern of one letter
        // %d is two characters long and so passes Standard by: it gives the day alone, where d
        // gives the whole short date.
        ++i;
        continue;
      case '\\':
        if (i + 1 >= pattern.size()) return {};
        out += pattern[i + 1];
        i += 2;
        continue;
      default:
        // Separators such as a slash, a colon or a space come out as they stand.
        out.append(n, c);
        break;
    }
    i += n;
  }
  return out;
}

}  // namespace

std::optional<Scalar> FormatFunction(Session& session, const Expression& e) {
  if (!SameName(e.name, "FORMAT")) return std::nullopt;
  if (e.operands.size() < 2 || e.operands.size() > 3) {
    throw CommandError<msg::kFormatFunctionRequiresArgumentS>(e.operands.size() < 2 ? 2 : 3);
  }
  const Scalar value = EvaluateScalar(session, e.operands[0]);
  const Scalar pattern = EvaluateScalar(session, e.operands[1]);
  // The culture and the type are checked before the Null tests below, so a wrong culture or a
  // number fails even when the value is Null.
  if (e.operands.size() == 3) {
    const Scalar culture = EvaluateScalar(session, e.operands[2]);
    const auto* name = std::get_if<std::string>(&culture.value);
    if (name == nullptr || !(SameName(*name, "en-US") || SameName(*name, "en"))) {
      throw CommandError<msg::kFormatServerSpeaksEnUsOnly>();
    }
  }
  if (!value.type.IsDateTime()) {
    throw CommandError<msg::kFormatServerFormatsDateTimeTypes>();
  }
  // The server formats a time as .NET's TimeSpan, whose patterns are others.
  if (value.type.id == TypeId::kTime) {
    throw CommandError<msg::kFormatServerDoesNotFormatTime>();
  }
  if (IsNull(value.value) || IsNull(pattern.value)) return Scalar{kResult, {}};
  const auto* written = std::get_if<std::string>(&pattern.value);
  const std::optional<DateTime2> v = DateTime2OfScalar(value);
  if (written == nullptr || !v) return Scalar{kResult, {}};
  const std::string_view chosen = Standard(*written, value.type).value_or(*written);
  // A pattern .NET refuses gives Null, as the server's FORMAT does.
  if (chosen.empty()) return Scalar{kResult, {}};
  std::string text = Formatted(*v, chosen);
  if (text.empty()) return Scalar{kResult, {}};
  return Scalar{kResult, std::move(text)};
}

}  // namespace vesk::sqlserver
