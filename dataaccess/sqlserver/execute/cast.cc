/*
 * Carries out explicit conversions. CastScalar settles the style, answers Null, and then tries the
 * special routes in order: text to or from binary, then a date written in a chosen layout; what
 * remains goes to ConvertStorage, the general conversion. Text and binary results pass through Cut
 * at the end, which trims or pads them to the target's length. The style table ties a number to a
 * layout, which serves both for writing dates and for picking the order in which date text is
 * read.
 */
#include "dataaccess/sqlserver/execute/cast.h"

#include <fmt/format.h>

#include <cstdlib>

#include "dataaccess/sqlserver/errors.h"
#include "dataaccess/sqlserver/execute/binary_cast.h"
#include "dataaccess/sqlserver/execute/date_functions.h"
#include "dataaccess/sqlserver/values/text_util.h"

namespace vesk::sqlserver {

namespace {

// The styles the stand-in writes and reads dates in. 0 and 100 write as an unstyled
// conversion does.
enum class Layout { kDefault, kDotted, kBritish, kGerman, kSlashed, kUs, kBasic, kOdbc, kIso };

struct Style {
  int number;
  Layout layout;
  bool fraction;  // the digits of a second (121)
  bool z;         // 127: a datetimeoffset at UTC, with 'Z'
};

constexpr Style kStyles[] = {
    {0, Layout::kDefault, false, false},   {100, Layout::kDefault, false, false},
    {101, Layout::kUs, false, false},      {102, Layout::kDotted, false, false},
    {103, Layout::kBritish, false, false}, {104, Layout::kGerman, false, false},
    {111, Layout::kSlashed, false, false}, {112, Layout::kBasic, false, false},
    {20, Layout::kOdbc, false, false},     {120, Layout::kOdbc, false, false},
    {21, Layout::kOdbc, true, false},      {121, Layout::kOdbc, true, false},
    {23, Layout::kIso, false, false},      {126, Layout::kIso, true, false},
    {127, Layout::kIso, true, true},
};

const Style* FindStyle(std::int64_t number) {
  for (const Style& s : kStyles) {
    if (s.number == number) return &s;
  }
  return nullptr;
}

Error UnknownStyle(std::int64_t number, const SqlType& from, const SqlType& to) {
  return CommandError<msg::kNotValidStyleNumberWhenConverting>(number, from.Name(), to.Name());
}

// The order a style reads a date text in; nullopt: the session's.
std::optional<DateOrder> OrderOf(Layout layout) {
  switch (layout) {
    case Layout::kUs:
      return DateOrder::kMdy;
    case Layout::kBritish:
    case Layout::kGerman:
      return DateOrder::kDmy;
    case Layout::kDotted:
    case Layout::kSlashed:
    case Layout::kOdbc:
    case Layout::kIso:
      return DateOrder::kYmd;
    default:
      return std::nullopt;
  }
}

std::string DatePart(const DateParts& p, Layout layout) {
  switch (layout) {
    case Layout::kDotted:
      return fmt::format("{:04}.{:02}.{:02}", p.year, p.month, p.day);
    case Layout::kBritish:
      return fmt::format("{:02}/{:02}/{:04}", p.day, p.month, p.year);
    case Layout::kGerman:
      return fmt::format("{:02}.{:02}.{:04}", p.day, p.month, p.year);
    case Layout::kSlashed:
      return fmt::format("{:04}/{:02}/{:02}", p.year, p.month, p.day);
    case Layout::kUs:
      return fmt::format("{:02}/{:02}/{:04}", p.month, p.day, p.year);
    case Layout::kBasic:
      return fmt::format("{:04}{:02}{:02}", p.year, p.month, p.day);
    default:
      return fmt::format("{:04}-{:02}-{:02}", p.year, p.month, p.day);
  }
}

// The digits of a second a type writes: its scale, or a datetime's milliseconds.
int FractionDigits(const SqlType& type) {
  if (type.IsPreciseTime()) return type.scale;
  return type.id == TypeId::kDate ? 0 : 3;
}

std::string StyledText(const Scalar& value, const Style& style) {
  const SqlType& type = value.type;
  std::optional<DateTime2> v = DateTime2OfScalar(value);
  if (!v) throw ConversionError<msg::kDateValueServerCannotRead>();
  if (style.z && type.id == TypeId::kDateTimeOffset) {
    // The ticks are local time, so UTC is found by taking the offset away: 01:00 at +02:00 becomes
    // -1 hour, and the loop below turns that into 23:00 of the day before.
    v->ticks -= std::int64_t{v->offset_minutes} * 60 * kTicksPerSecond;
    while (v->ticks < 0) {
      v->ticks += kTicksPerDay;
      --v->days;
    }
    while (v->ticks >= kTicksPerDay) {
      v->ticks -= kTicksPerDay;
      ++v->days;
    }
  }
  const DateParts p = PartsOfDateTime2(*v);
  std::string text;
  // A time has no date to write, so its text stays empty and gets no separator below.
  if (type.id != TypeId::kTime) text = DatePart(p, style.layout);
  const bool with_time =
      style.layout == Layout::kOdbc || style.layout == Layout::kIso || type.id == TypeId::kTime;
  // Style 23 shares the layout of 126 and 127, so only its number tells that it writes no time.
  if (type.id == TypeId::kDate || !with_time || style.layout == Layout::kBasic ||
      (style.number == 23)) {
    return text;
  }
  if (!text.empty()) text += style.layout == Layout::kIso ? "T" : " ";
  text += fmt::format("{:02}:{:02}:{:02}", p.hour, p.minute, p.second);
  const int digits = FractionDigits(type);
  // A datetime's 126 and 127 leave out a fraction that is zero.
  const std::int64_t below = v->ticks % kTicksPerSecond;
  const bool zero_dropped = !type.IsPreciseTime() && below == 0 && style.layout == Layout::kIso;
  if ((style.fraction || type.IsPreciseTime()) && digits > 0 && !zero_dropped) {
    // unit is the number of ticks in the last digit written. With 3 digits and a default scale of
    // 7 it is 10,000, so 1,234,567 ticks write .123; the rest is cut, not rounded.
    std::int64_t unit = 1;
    for (int i = digits; i < SqlType::kDefaultTimeScale; ++i) unit *= 10;
    text += fmt::format(".{:0{}}", below / unit, digits);
  }
  if (type.id == TypeId::kDateTimeOffset) {
    if (style.z) return text + "Z";
    // The sign is written apart, so an offset of -330 minutes gives -05:30 rather than a sign on
    // both parts.
    const int m = std::abs(v->offset_minutes);
    text += fmt::format("{}{}{:02}:{:02}", style.layout == Layout::kIso ? "" : " ",
                        v->offset_minutes < 0 ? '-' : '+', m / 60, m % 60);
  }
  return text;
}

// An explicit conversion cuts text and binary values to the length of the target.
SqlValue Cut(SqlValue value, const SqlType& to) {
  if (to.length == SqlType::kMaxLength || to.Facts().max_length == 0) return value;
  const auto limit = static_cast<std::size_t>(to.length);
  if (auto* text = std::get_if<std::string>(&value)) {
    std::size_t at = 0, count = 0;
    // The length counts characters while the text is UTF-8: a lead byte takes its continuation
    // bytes (10xxxxxx) along, so the cut does not split a character. With a limit of 2, "a"
    // followed by a two-byte letter keeps all 3 bytes.
    while (at < text->size() && count < limit) {
      ++at;
      while (at < text->size() && (static_cast<unsigned char>((*text)[at]) & 0xC0) == 0x80) ++at;
      ++count;
    }
    text->resize(at);
    // count is at most limit here, so the difference cannot wrap: char(5) from "abc" gains 2
    // spaces.
    if (to.id == TypeId::kChar || to.id == TypeId::kNChar) text->append(limit - count, ' ');
  } else if (auto* bytes = std::get_if<Bytes>(&value)) {
    // Fixed-length binary is also filled up with zero bytes; varbinary is only shortened.
    if (bytes->size() > limit || to.id == TypeId::kBinary) bytes->resize(limit, 0);
  }
  return value;
}

// The same kind of type without a length limit, fixed-length types becoming their varying
// siblings. ConvertStorage gets this one so that the real length is left to Cut, which shortens a
// long value where an assignment would refuse it.
SqlType Unbounded(const SqlType& to) {
  SqlType wide = to;
  if (to.Facts().allows_max) wide.length = SqlType::kMaxLength;
  if (to.id == TypeId::kChar) wide = SqlType{TypeId::kVarChar, SqlType::kMaxLength};
  if (to.id == TypeId::kNChar) wide = SqlType{TypeId::kNVarChar, SqlType::kMaxLength};
  if (to.id == TypeId::kBinary) wide = SqlType{TypeId::kVarBinary, SqlType::kMaxLength};
  return wide;
}

}  // namespace

Scalar CastScalar(const Scalar& value, const SqlType& to, std::optional<std::int64_t> style) {
  const Style* chosen = nullptr;
  // This comes before the Null test, so an unknown style on a date conversion fails even for a
  // Null.
  if (style) {
    chosen = FindStyle(*style);
    const bool dates = value.type.IsDateTime() || to.IsDateTime();
    if (dates && !chosen) throw UnknownStyle(*style, value.type, to);
    if (!dates) chosen = nullptr;  // a style of another kind changes nothing here
  }
  if (IsNull(value.value)) return {to, {}};
  // The raw style number goes in here, because 1 and 2 are binary styles that the date table does
  // not hold.
  if (std::optional<SqlValue> v = TextBinaryCast(value, to, style)) return {to, Cut(*v, to)};
  if (to.IsCharacter() && value.type.IsDateTime() && chosen && chosen->layout != Layout::kDefault) {
    return {to, Cut(StyledText(value, *chosen), to)};
  }
  // Held outside the if so that it still lives during ConvertStorage below; it ends when the
  // function returns.
  std::optional<DateOrderScope> order;
  if (to.IsDateTime() && value.type.IsCharacter() && chosen) {
    if (const std::optional<DateOrder> o = OrderOf(chosen->layout)) order.emplace(*o);
  }
  try {
    if (to.IsCharacter() || to.IsBinaryType()) {
      return {to, Cut(ConvertStorage(value.value, value.type, Unbounded(to)), to)};
    }
    return {to, ConvertStorage(value.value, value.type, to)};
  } catch (const Error& e) {
    // What an assignment calls a clash, a cast calls a conversion it does not make.
    if (e.NativeNumber() != 206) throw;
    throw CommandError<msg::kExplicitConversionFromDataTypeNot>(value.type.Name(), to.Name());
  }
}

}  // namespace vesk::sqlserver
