/*
 * Turns values into the form a column's slot holds, and back. A Variant, a literal or a held value
 * is first read into a Source; Store then picks a converter by the target type, which returns the
 * stored form or throws the server's error. ToVariant and ToDisplayText go the other way, reading
 * the slot through FromHeld. QuickStore and QuickLiteralStorage are tried before the Source route
 * and have to agree with it, since a caller cannot tell which one ran. Dates in incoming text
 * follow CurrentDateOrder, while dates already held are read in a fixed form.
 */
#include "dataaccess/sqlserver/values/value.h"

#include <fmt/format.h>

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>

#include "dataaccess/guid.h"
#include "dataaccess/literal_forms.h"
#include "dataaccess/sqlserver/errors.h"
#include "dataaccess/sqlserver/values/date_range.h"
#include "dataaccess/sqlserver/values/date_text.h"
#include "dataaccess/sqlserver/values/datetime2.h"
#include "dataaccess/sqlserver/values/datetime_ticks.h"
#include "dataaccess/sqlserver/values/decimal.h"
#include "dataaccess/sqlserver/values/literal_storage.h"
#include "dataaccess/sqlserver/values/text_util.h"
#include "dataaccess/sqlserver/values/truncation.h"
#include "dataaccess/value_kinds.h"

namespace vesk::sqlserver {

namespace {

// --- the value being converted ----------------------------------------------------

struct Source {
  // Says which field below carries the value; the rest keep their defaults. A held time, datetime2
  // or datetimeoffset is kDate with `precise` set as well, so code that cares for its full
  // fraction or offset must look at `precise` first.
  enum class Kind { kNull, kExact, kReal, kText, kDate, kBinary };
  Kind kind = Kind::kNull;
  // The name also steers conversions: Store tests it for "uniqueidentifier", StoreDateTime2 for
  // "date" and TextOf for "money". A change of spelling here changes results, not just messages.
  std::string type_name;  // for messages: "nvarchar", "int", "money", ...
  // A whole number and a count of decimals: 12.34 is {1234, 2}.
  Decimal exact;
  // Money rounds when it becomes an integer; decimals and numeric literals truncate.
  bool rounds_to_integer = false;
  double real = 0;
  std::string text;
  DateParts date;
  unsigned date_nanosecond = 0;  // a datetime's ticks past the second
  Bytes bytes;
  // A held time, datetime2 or datetimeoffset, exact beyond `date`'s seconds, and its type.
  std::optional<DateTime2> precise;
  SqlType precise_type;
};

// A date and time source as its own text: with its ticks when it has them.
std::string DateTimeSourceText(const Source& s) {
  // Rounds to datetime's ticks before writing, as StoreDate does, so the text matches what a
  // datetime column would hold.
  return DateTimeHeldText(RoundToDateTime(s.date, s.date_nanosecond));
}

// Integers come in with scale 0 and money as ten-thousandths with scale 4, so a money value of
// 12.5 is {125000, 4}. `rounds` is passed as true for money.
Source FromExact(Decimal d, std::string type_name, bool rounds = false) {
  Source s;
  s.kind = Source::Kind::kExact;
  s.exact = d;
  s.type_name = std::move(type_name);
  s.rounds_to_integer = rounds;
  return s;
}

// The type name comes from the facts of the Variant's kind, so messages speak of the server's
// type. Null returns without a name because Store answers it before a converter could need one.
Source FromVariant(const Variant& v) {
  Source s;
  const std::string_view type_name = vesk::FactsOf(v.kind()).server_type;
  switch (v.kind()) {
    case Variant::Kind::kNull:
      return s;
    case Variant::Kind::kBoolean:
      return FromExact({v.AsBoolean() ? 1 : 0, 0}, std::string(type_name));
    case Variant::Kind::kByte:
      return FromExact({v.AsByte(), 0}, std::string(type_name));
    case Variant::Kind::kInteger:
      return FromExact({v.AsInteger(), 0}, std::string(type_name));
    case Variant::Kind::kLong:
      return FromExact({v.AsLong(), 0}, std::string(type_name));
    case Variant::Kind::kBigInt:
      return FromExact({v.AsBigInt(), 0}, std::string(type_name));
    case Variant::Kind::kCurrency:
      return FromExact({v.AsCurrency().scaled, 4}, std::string(type_name), true);
    case Variant::Kind::kSingle:
      s.kind = Source::Kind::kReal;
      s.real = v.AsSingle();
      break;
    case Variant::Kind::kDouble:
      s.kind = Source::Kind::kReal;
      s.real = v.AsDouble();
      break;
    case Variant::Kind::kDate:
      s.kind = Source::Kind::kDate;
      // date_nanosecond keeps its 0, so a date from a Variant adds no ticks of its own.
      s.date = PartsOf(v.AsDate());
      break;
    case Variant::Kind::kText:
      s.kind = Source::Kind::kText;
      s.text = v.AsText();
      break;
    case Variant::Kind::kBinary:
      s.kind = Source::Kind::kBinary;
      s.bytes = v.AsBinary();
      break;
    case Variant::Kind::kDecimal: {
      const DecimalValue d = v.AsDecimal();
      return FromExact({d.Unscaled(), d.scale}, std::string(type_name));
    }
  }
  s.type_name = type_name;
  return s;
}

// Only the date type reads "YYYY-MM-DD" as ISO 8601 under every DATEFORMAT.
DashedYearFirst DashedOf(const SqlType& type) {
  return type.id == TypeId::kDate ? DashedYearFirst::kIso : DashedYearFirst::kByOrder;
}

// Reads a slot back by the type it was stored under, which therefore has to be the right one: the
// integer 12500 is 1.25 as money, 125.00 as decimal(10,2) and 12500 as int. Where the slot holds
// something its type does not suggest, the branch for what it really holds takes over.
Source FromHeld(const SqlValue& value, const SqlType& type) {
  Source s;
  s.type_name = type.Name();
  if (IsNull(value)) return s;
  // A decimal of more than 18 digits is held as its text in a blob. Bytes that do not parse as a
  // number fall through and end as a binary source.
  if (type.DecimalAsText()) {
    if (const Bytes* b = std::get_if<Bytes>(&value)) {
      if (auto d =
              ParseDecimal(std::string_view(reinterpret_cast<const char*>(b->data()), b->size()))) {
        s.kind = Source::Kind::kExact;
        s.exact = *d;
        return s;
      }
    }
  }
  if (const std::int64_t* i = std::get_if<std::int64_t>(&value)) {
    s.kind = Source::Kind::kExact;
    if (type.id == TypeId::kMoney || type.id == TypeId::kSmallMoney) {
      s.exact = {*i, 4};
      s.rounds_to_integer = true;
    } else if (type.IsExactDecimal()) {
      s.exact = {*i, type.scale};
    } else {
      s.exact = {*i, 0};
    }
    // An expression without a declared type has an empty name, so one is chosen from the storage
    // for use in messages.
    if (type.id == TypeId::kUnknown) s.type_name = "bigint";
    return s;
  }
  if (const double* d = std::get_if<double>(&value)) {
    s.kind = Source::Kind::kReal;
    s.real = *d;
    if (type.id == TypeId::kUnknown) s.type_name = "float";
    return s;
  }
  if (const std::string* t = std::get_if<std::string>(&value)) {
    if (type.IsPreciseTime()) {
      // Text that cannot be read this way is tried as an ordinary date next, since these types
      // count as date types too, and ends as plain text if that fails as well.
      if (auto v = ReadDateTime2Text(*t, DateOrder::kMdy)) {
        s.kind = Source::Kind::kDate;
        s.date = PartsOfDateTime2(*v);
        // Below the second, in the nanoseconds a datetime rounds to its ticks from.
        s.date_nanosecond = static_cast<unsigned>(v->ticks % 10'000'000) * 100;
        s.precise = v;
        s.precise_type = type;
        return s;
      }
    }
    if (type.IsDateTime()) {
      // A held date is in the stand-in's own text, whatever the session's DATEFORMAT.
      if (auto parts = ParseDateText(*t)) {
        s.kind = Source::Kind::kDate;
        s.date = *parts;
        // Of the types that reach this point, datetime is the one with ticks below the second, so
        // its text is read a second time for them.
        if (type.id == TypeId::kDateTime)
          s.date_nanosecond = NanosecondOfTicks(TicksOfHeldText(*t));
        return s;
      }
    }
    s.kind = Source::Kind::kText;
    s.text = *t;
    if (type.id == TypeId::kUnknown) s.type_name = "nvarchar";
    return s;
  }
  // Null, integers, reals and text have all returned above, so the slot holds bytes here.
  s.kind = Source::Kind::kBinary;
  s.bytes = std::get<Bytes>(value);
  if (type.id == TypeId::kUnknown) s.type_name = "varbinary";
  return s;
}

Source FromLiteral(const Literal& literal) {
  Source s;
  switch (literal.kind) {
    case Literal::Kind::kNull:
      return s;
    case Literal::Kind::kString:
      s.kind = Source::Kind::kText;
      s.text = literal.text;
      s.type_name = literal.national ? "nvarchar" : "varchar";
      return s;
    case Literal::Kind::kInteger:
    case Literal::Kind::kDecimal: {
      // A number that Decimal cannot hold fails here, before the column's type has been looked at.
      std::optional<Decimal> d = ParseDecimal(literal.text);
      if (!d) {
        throw CommandError<msg::kNumberOutRangeNumericRepresentationMaximum>(literal.text);
      }
      // An integer literal outside int is named numeric, not bigint: 2147483647 is "int" and
      // 2147483648 is "numeric".
      const bool is_int = literal.kind == Literal::Kind::kInteger && d->unscaled >= INT32_MIN &&
                          d->unscaled <= INT32_MAX;
      return FromExact(*d, is_int ? "int" : "numeric");
    }
    case Literal::Kind::kFloat: {
      s.kind = Source::Kind::kReal;
      s.type_name = "float";
      const std::optional<double> v = ParseFloat(literal.text);
      // A literal too large for a double, such as 1e400, is refused whether the parser gives no
      // value or an infinity.
      if (!v || !std::isfinite(*v)) {
        throw CommandError<msg::kFloatingPointValueOutRangeComputer>(literal.text);
      }
      s.real = *v;
      return s;
    }
    case Literal::Kind::kBinary:
      s.kind = Source::Kind::kBinary;
      s.bytes = literal.bytes;
      s.type_name = "varbinary";
      return s;
    case Literal::Kind::kTyped:
      if (literal.typed_as.id == TypeId::kMoney || literal.typed_as.id == TypeId::kSmallMoney) {
        // Money rounds to an integer and writes two decimals as text, as a decimal does not.
        if (const std::optional<Decimal> d = ParseDecimal(literal.text)) {
          return FromExact(*d, "money", true);
        }
      }
      // The text of any other typed literal is read as if it already lay in a slot of that type,
      // so a date literal goes through the same parsing as a held date.
      return FromHeld(literal.text, literal.typed_as);
  }
  return s;
}

// --- conversion to a column type --------------------------------------------------

Error Clash(const Source& s, const SqlType& type) {
  // The two types do not convert into each other, whatever the value; Overflow and OutOfRange are
  // for convertible types whose value does not fit.
  return ConversionError<msg::kOperandTypeClashIncompatible>(s.type_name, type.Name());
}

Error Overflow(const Source& s, const SqlType& type) {
  // Decimal and numeric targets report the source's type, other targets their own, so the name in
  // the message depends on which error is chosen.
  if (type.IsExactDecimal()) {
    return ConversionError<msg::kArithmeticOverflowConvertingValue>(s.type_name);
  }
  return ConversionError<msg::kArithmeticOverflowConvertingExpression>(type.Name());
}

Error OutOfRange(const Source& s, const SqlType& type) {
  return ConversionError<msg::kConversionDataTypeDataTypeResulted>(s.type_name, type.Name());
}

// The first `count` characters of UTF-8 `text`.
std::string_view FirstCharacters(std::string_view text, std::size_t count) {
  // Cuts where the next character starts, so a multi-byte character is not split. With "äbc" and a
  // count of 2, "ä" fills bytes 0 and 1, "b" is byte 2, and the third character at byte 3 ends the
  // result: "äb".
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (seen++ == count) return text.substr(0, i);
  }
  return text;
}

// An exact or approximate source as an exact number of the given scale.
std::optional<Int128> ExactAt(const Source& s, int scale, Rounding rounding) {
  // An exact source is rescaled in integer arithmetic. A real is printed with the wanted decimals
  // and parsed back. No result means the number does not fit, which the callers report as an
  // overflow.
  if (s.kind == Source::Kind::kExact) return Rescale(s.exact, scale, rounding);
  // NaN and infinity have no digits to print, and from 1e38 on a number needs more than the 38
  // digits a decimal can have.
  if (!std::isfinite(s.real) || std::fabs(s.real) >= 1e38) return std::nullopt;
  double value = s.real;
  // Printing rounds, so the extra digits are cut off beforehand: 2.9 at scale 0 becomes 2, where
  // printing alone would give "3".
  if (rounding == Rounding::kTowardZero) {
    const double factor = std::pow(10.0, scale);
    value = std::trunc(value * factor) / factor;
  }
  const std::string text = fmt::format("{:.{}f}", value, scale);
  const std::optional<Decimal> d = ParseDecimal(text);
  if (!d) return std::nullopt;
  if (rounding == Rounding::kTowardZero) return Rescale(*d, scale, rounding);
  // The text was printed with exactly `scale` decimals, so its unscaled number is already the
  // answer: 1.5 at scale 2 is "1.50", hence 150.
  return d->unscaled;
}

SqlValue StoreInteger(const Source& s, const SqlType& type) {
  // The value is worked out in 128 bits and narrowed after the range test, so 300 for a tinyint is
  // an overflow error and not a wrapped number.
  const std::int64_t lo = type.Facts().low, hi = type.Facts().high;
  std::optional<Int128> v;
  switch (s.kind) {
    case Source::Kind::kExact:
    case Source::Kind::kReal:
      // A money value of 2.5 therefore gives 3, and a decimal or float of 2.5 gives 2.
      v = ExactAt(s, 0, s.rounds_to_integer ? Rounding::kHalfAwayFromZero : Rounding::kTowardZero);
      break;
    case Source::Kind::kText: {
      const std::string_view t = Trim(s.text);
      // Blank text is 0. Other text must be a whole number, so the text "1.5" fails although the
      // number 1.5 would be truncated to 1.
      if (t.empty()) {
        v = 0;
        break;
      }
      const std::optional<Decimal> d = ParseDecimal(t, /*allow_fraction=*/false);
      if (!d) {
        throw ConversionError<msg::kConversionFailedWhenConvertingValueData>(s.type_name, s.text,
                                                                             type.Name());
      }
      v = d->unscaled;
      break;
    }
    case Source::Kind::kBinary: {
      // The rightmost bytes of the integer's size, big-endian, as the server reads them.
      const auto size = static_cast<std::size_t>(type.Facts().width);
      std::uint64_t bits = 0;
      // For an int, 0x0102030405 skips its first byte and reads 0x02030405. A value shorter than
      // the type is read whole, so 0xFF is 255.
      const std::size_t from = s.bytes.size() > size ? s.bytes.size() - size : 0;
      for (std::size_t i = from; i < s.bytes.size(); ++i) bits = bits << 8 | s.bytes[i];
      // Carries the sign bit of a smallint or int up to 64 bits: 0xFFFE gathers as 65534 and
      // becomes -2. A tinyint has no sign, and a bigint already fills all 64 bits; shifting by 64
      // would be undefined.
      if (size < 8 && type.id != TypeId::kTinyInt && (bits >> (8 * size - 1)) != 0) {
        bits |= ~std::uint64_t{0} << (8 * size);  // negative
      }
      // No range test is needed: no more bytes were read than the type is wide.
      return static_cast<std::int64_t>(bits);
    }
    default:
      throw Clash(s, type);
  }
  if (!v || *v < lo || *v > hi) throw Overflow(s, type);
  return static_cast<std::int64_t>(*v);
}

SqlValue StoreBit(const Source& s, const SqlType& type) {
  switch (s.kind) {
    case Source::Kind::kExact:
      // Any number other than zero is 1, fractions included: 0.5 is {5, 1}, and 5 is not zero.
      return std::int64_t{s.exact.unscaled != 0};
    case Source::Kind::kReal:
      return std::int64_t{s.real != 0};
    case Source::Kind::kText: {
      const std::string_view t = Trim(s.text);
      // The words are tried before numbers and in any case, so "TRUE" is 1; a whole number in text
      // follows the rule above, so "2" is 1 as well.
      if (SameName(t, "true")) return std::int64_t{1};
      if (SameName(t, "false") || t.empty()) return std::int64_t{0};
      if (const std::optional<Decimal> d = ParseDecimal(t, false)) {
        return std::int64_t{d->unscaled != 0};
      }
      throw ConversionError<msg::kConversionFailedWhenConvertingValueData>(s.type_name, s.text,
                                                                           "bit");
    }
    default:
      throw Clash(s, type);
  }
}

SqlValue StoreExact(const Source& s, const SqlType& type) {
  // Money is treated as a decimal with a fixed scale of 4 and the range of its own type. Decimal
  // and numeric take the scale from the column and are limited by their count of digits instead.
  const bool money = type.id == TypeId::kMoney || type.id == TypeId::kSmallMoney;
  const int scale = money ? 4 : type.scale;
  std::optional<Int128> v;
  switch (s.kind) {
    case Source::Kind::kExact:
    case Source::Kind::kReal:
      v = ExactAt(s, scale, Rounding::kHalfAwayFromZero);
      break;
    case Source::Kind::kText: {
      std::string_view t = Trim(s.text);
      // Lives outside the block below because `t` is made to view it and is still read by the
      // parse that follows.
      std::string cleaned;
      if (money) {  // the server reads a currency sign and digit grouping in money text
        // "$1,234.5" loses the sign here and the comma below, is parsed as 1234.5 and stored as
        // 12345000. One sign is dropped, and only at the front.
        if (!t.empty() && t.front() == '$') t.remove_prefix(1);
        for (char c : t) {
          if (c != ',') cleaned += c;
        }
        t = cleaned;
      }
      std::optional<Decimal> d;
      if (t.empty()) {
        d = Decimal{};
      } else {
        d = ParseDecimal(t);
      }
      if (!d) {
        if (money) {
          throw ConversionError<msg::kCannotConvertCharValueMoneyChar>();
        }
        throw ConversionError<msg::kErrorConvertingDataTypeNumeric>(s.type_name);
      }
      // Digits beyond the scale are rounded, not refused: "1.005" for decimal(5,2) is stored as
      // 101.
      v = Rescale(*d, scale, Rounding::kHalfAwayFromZero);
      break;
    }
    default:
      throw Clash(s, type);
  }
  if (!v) throw Overflow(s, type);
  if (money) {
    if (*v < type.Facts().low || *v > type.Facts().high) throw Overflow(s, type);
    return static_cast<std::int64_t>(*v);
  }
  // Counted after the rounding, which can add a digit: for decimal(3,1), 99.96 becomes 100.0,
  // whose unscaled 1000 has four digits and overflows. Zero passes whatever its digit count is
  // taken to be.
  if (DigitCount(*v) > type.precision && *v != 0) throw Overflow(s, type);
  if (type.DecimalAsText()) {
    // Too wide for a 64-bit integer, so the number is kept as text at the column's scale, the form
    // FromHeld parses back.
    const std::string text = DecimalText(*v, scale);
    return Bytes(text.begin(), text.end());
  }
  return static_cast<std::int64_t>(*v);
}

SqlValue StoreFloat(const Source& s, const SqlType& type) {
  double v = 0;
  switch (s.kind) {
    case Source::Kind::kExact:
      // 12.34 is computed as 1234 / 100 in doubles, so the result is the nearest such quotient and
      // no longer exact.
      v = static_cast<double>(s.exact.unscaled) / static_cast<double>(PowerOfTen(s.exact.scale));
      break;
    case Source::Kind::kReal:
      v = s.real;
      break;
    case Source::Kind::kText: {
      const std::string_view t = Trim(s.text);
      // Blank text leaves v at 0.
      if (t.empty()) break;
      const std::optional<double> d = ParseFloat(t);
      if (!d) {
        throw ConversionError<msg::kErrorConvertingDataType>(s.type_name, type.Name());
      }
      v = *d;
      break;
    }
    default:
      throw Clash(s, type);
  }
  if (!std::isfinite(v)) throw Overflow(s, type);
  if (type.id == TypeId::kReal) {
    // Tested before the cast, because converting a double beyond float's range is undefined.
    // Within the range the value is rounded to float, and the slot holds that rounded value as a
    // double.
    if (std::fabs(v) > std::numeric_limits<float>::max()) throw Overflow(s, type);
    v = static_cast<float>(v);
  }
  return v;
}

SqlValue StoreDate(const Source& s, const SqlType& type) {
  // Works in three steps: bring the source to date parts and nanoseconds, test them against the
  // type's range, then round to what the type can hold and write its text.
  DateParts parts;
  unsigned nanosecond = 0;
  switch (s.kind) {
    case Source::Kind::kDate:
      parts = s.date;
      nanosecond = s.date_nanosecond;
      break;
    case Source::Kind::kText: {
      const DateReading r = ReadDateText(s.text, CurrentDateOrder(), DashedOf(type));
      // The date type reports a day that does not exist as text it cannot read.
      if (r.outcome == DateReading::Outcome::kOutOfRange && type.id != TypeId::kDate) {
        throw OutOfRange(s, type);
      }
      if (r.outcome != DateReading::Outcome::kRead) {
        throw ConversionError<msg::kConversionFailedWhenConvertingDateTime>();
      }
      parts = r.parts;
      nanosecond = r.nanosecond;
      break;
    }
    case Source::Kind::kExact:
    case Source::Kind::kReal: {
      // Datetime and smalldatetime accept numbers, date does not.
      if (type.id == TypeId::kDate) throw Clash(s, type);
      // Numbers are days since 1900-01-01, the fraction the time of day.
      const double days = s.kind == Source::Kind::kReal
                              ? s.real
                              : static_cast<double>(s.exact.unscaled) /
                                    static_cast<double>(PowerOfTen(s.exact.scale));
      // Keeps the tick count well inside 64 bits for the cast below. The type's real limits are
      // tested once the date is known.
      if (!std::isfinite(days) || std::fabs(days) > 3e6) throw Overflow(s, type);
      const auto ticks =
          static_cast<std::int64_t>(std::floor(days * 86400.0 * kDateTimeTicksPerSecond + 0.5));
      // Divides downward, so the ticks left over are never negative. One tick before 1900-01-01
      // gives second -1 and all but one of that second's ticks; plain division would give second 0
      // and a remainder of -1.
      const std::int64_t seconds =
          ticks >= 0 ? ticks / kDateTimeTicksPerSecond
                     : -((-ticks + kDateTimeTicksPerSecond - 1) / kDateTimeTicksPerSecond);
      const Date base = Date::FromParts(1900, 1, 1);
      // So 1.5 is noon on 1900-01-02, and -0.5 is noon on 1899-12-31.
      parts = PartsOf(Date{base.time + std::chrono::seconds(seconds)});
      nanosecond =
          NanosecondOfTicks(static_cast<unsigned>(ticks - seconds * kDateTimeTicksPerSecond));
      break;
    }
    default:
      throw Clash(s, type);
  }
  const DateRange& range = type.id == TypeId::kSmallDateTime ? kSmallDateTimeRange
                           : type.id == TypeId::kDate        ? kDateRange
                                                             : kDateTimeRange;
  const auto out_of_range = [&](const DateParts& p) { return !range.Holds(p); };
  // The source itself must be in range before any rounding. For date this is the sole test, since
  // dropping the time of day cannot change the day.
  if (out_of_range(parts)) throw OutOfRange(s, type);
  if (type.id == TypeId::kDate) return DateOnlyText(parts);
  // The rounding may carry past the last day the type holds.
  if (type.id == TypeId::kSmallDateTime) {
    parts = RoundToSmallDateTime(parts, nanosecond);
    if (out_of_range(parts)) throw OutOfRange(s, type);
    return DateTimeText(parts);
  }
  // Goes through the same rounding as DateTimeSourceText, so a datetime gets the same text whether
  // it is stored or shown.
  const DateTimeValue held = RoundToDateTime(parts, nanosecond);
  if (out_of_range(held.parts)) throw OutOfRange(s, type);
  return DateTimeHeldText(held);
}

SqlValue StoreDateTime2(const Source& s, const SqlType& type) {
  DateTime2 v;
  switch (s.kind) {
    case Source::Kind::kText: {
      const std::optional<DateTime2> read = ReadDateTime2Text(s.text, CurrentDateOrder());
      if (!read) {
        throw ConversionError<msg::kConversionFailedWhenConvertingDateTime>();
      }
      v = *read;
      break;
    }
    case Source::Kind::kDate:
      // A date has no time of day to give a time; a time falls on 1900-01-01.
      if (type.id == TypeId::kTime && s.type_name == "date") throw Clash(s, type);
      // A source held in one of the precise types passes on its ticks and offset unchanged. Any
      // other date is rebuilt from its seconds, with the nanoseconds turned into units of 100:
      // 3,000,000 ns add 30,000 ticks.
      if (s.precise) {
        v = *s.precise;
      } else {
        v = DateTime2Of(s.date);
        v.ticks += s.date_nanosecond / 100;
      }
      break;
    default:
      throw Clash(s, type);
  }
  // Cleared for the types that have no offset, before rounding and writing; the ticks are left as
  // they are.
  if (type.id != TypeId::kDateTimeOffset) v.offset_minutes = 0;
  // Rounds to the column's digits of a second. No result is reported as out of range, which covers
  // a value that rounding cannot keep within the type.
  const std::optional<DateTime2> rounded = RoundToScale(v, type.scale, type.id);
  if (!rounded) throw OutOfRange(s, type);
  return DateTime2Text(*rounded, type);
}

std::string TextOf(const Source& s, const SqlType& type) {
  // Comes ahead of the switch because such a source has kind kDate and would be written as a
  // datetime, losing digits and offset.
  if (s.precise) return DateTime2Text(*s.precise, s.precise_type);
  switch (s.kind) {
    case Source::Kind::kText:
      return s.text;
    case Source::Kind::kExact:
      // Money becomes text with two decimals, as the server writes it.
      if (s.type_name == "money") {
        // A money value of 12.345 is 123450 at scale 4, rounded to 1235 at scale 2 and written
        // "12.35".
        return DecimalText(*Rescale(s.exact, 2, Rounding::kHalfAwayFromZero), 2);
      }
      return DecimalText(s.exact.unscaled, s.exact.scale);
    case Source::Kind::kReal:
      // Prints the shortest digits that read back as the same double, so 0.1 is "0.1".
      return fmt::format("{}", s.real);
    case Source::Kind::kDate:
      return DateTimeSourceText(s);
    default:
      throw Clash(s, type);
  }
}

SqlValue StoreText(const Source& s, const SqlType& type, std::string_view column) {
  std::string text = TextOf(s, type);
  // The length is used only where it is a real limit. For (max) it is -1, which as an unsigned
  // number would be huge, and for text and ntext it is 0, which would refuse all text but the
  // empty one.
  if (type.length != SqlType::kMaxLength && type.id != TypeId::kText && type.id != TypeId::kNText) {
    const std::size_t length = CodePoints(text);
    const auto limit = static_cast<std::size_t>(type.length);
    if (length > limit) throw TruncationError(column, type, FirstCharacters(text, limit));
    // The fixed-length types are filled with spaces, counted in characters and not bytes: "ab" in
    // char(5) gets three.
    if (type.id == TypeId::kChar || type.id == TypeId::kNChar) text.append(limit - length, ' ');
  }
  return text;
}

SqlValue StoreBinary(const Source& s, const SqlType& type, std::string_view column) {
  // Text gets an error of its own, which says that the conversion is not made implicitly; other
  // kinds that are not binary are a plain clash.
  if (s.kind == Source::Kind::kText) {
    throw CommandError<msg::kImplicitConversionFromDataTypeNot>(s.type_name, type.Name());
  }
  if (s.kind != Source::Kind::kBinary) throw Clash(s, type);
  Bytes bytes = s.bytes;
  // As in StoreText, -1 for (max) and the 0 of image are not limits.
  if (type.length != SqlType::kMaxLength && type.id != TypeId::kImage) {
    const auto limit = static_cast<std::size_t>(type.length);
    if (bytes.size() > limit) {
      // The message shows the kept bytes in hexadecimal: 0x010203 for varbinary(2) is reported as
      // 0x0102.
      std::string kept = "0x";
      AppendHex(kept, std::span<const std::uint8_t>(bytes).first(limit));
      throw TruncationError(column, type, kept);
    }
    // Filled with zero bytes on the right, so 0x0102 in binary(4) becomes 0x01020000.
    if (type.id == TypeId::kBinary) bytes.resize(limit, 0);
  }
  return bytes;
}

SqlValue StoreGuid(const Source& s, const SqlType& type) {
  if (s.kind == Source::Kind::kText) {
    if (std::optional<std::string> guid = ParseGuidText(s.text)) return *guid;
    throw ConversionError<msg::kConversionFailedWhenConvertingFromCharacter>();
  }
  // The size has to be tested first: the fixed-size span below requires exactly 16 bytes. Other
  // sizes are a clash.
  if (s.kind == Source::Kind::kBinary && s.bytes.size() == 16) {
    return GuidTextOf(std::span<const std::uint8_t, 16>(s.bytes.data(), 16));
  }
  throw Clash(s, type);
}

// Serves targets without a declared type, so nothing is limited or refused and the storage follows
// from the source alone.
SqlValue StoreNatural(const Source& s) {
  if (s.precise) return DateTime2Text(*s.precise, s.precise_type);
  switch (s.kind) {
    case Source::Kind::kNull:
      return {};
    case Source::Kind::kExact:
      // A whole number that fits 64 bits stays an integer. Anything else exact becomes a double,
      // so a decimal of 12.50 is held as 12.5 and a wider integer may lose digits.
      if (s.exact.scale == 0 && s.exact.unscaled >= INT64_MIN && s.exact.unscaled <= INT64_MAX) {
        return static_cast<std::int64_t>(s.exact.unscaled);
      }
      return static_cast<double>(s.exact.unscaled) / static_cast<double>(PowerOfTen(s.exact.scale));
    case Source::Kind::kReal:
      return s.real;
    case Source::Kind::kText:
      return s.text;
    case Source::Kind::kDate:
      return DateTimeSourceText(s);
    case Source::Kind::kBinary:
      return s.bytes;
  }
  return {};
}

SqlValue Store(const Source& s, const SqlType& type, std::string_view column) {
  if (type.id == TypeId::kTimestamp) {
    // Stands before the null test, so an explicit null for a timestamp column is refused too.
    throw IntegrityError<msg::kCannotInsertExplicitValueIntoTimestamp>();
  }
  if (s.kind == Source::Kind::kNull) return {};
  // A uniqueidentifier becomes text or binary, nothing else.
  if (s.type_name == "uniqueidentifier" && !type.IsCharacter() && !type.IsBinaryType() &&
      type.id != TypeId::kUniqueIdentifier) {
    throw Clash(s, type);
  }
  switch (type.id) {
    case TypeId::kBigInt:
    case TypeId::kInt:
    case TypeId::kSmallInt:
    case TypeId::kTinyInt:
      return StoreInteger(s, type);
    case TypeId::kBit:
      return StoreBit(s, type);
    case TypeId::kDecimal:
    case TypeId::kNumeric:
    case TypeId::kMoney:
    case TypeId::kSmallMoney:
      return StoreExact(s, type);
    case TypeId::kFloat:
    case TypeId::kReal:
      return StoreFloat(s, type);
    case TypeId::kDateTime:
    case TypeId::kSmallDateTime:
    case TypeId::kDate:
      return StoreDate(s, type);
    case TypeId::kChar:
    case TypeId::kVarChar:
    case TypeId::kText:
    case TypeId::kNChar:
    case TypeId::kNVarChar:
    case TypeId::kNText:
      return StoreText(s, type, column);
    case TypeId::kBinary:
    case TypeId::kVarBinary:
    case TypeId::kImage:
      return StoreBinary(s, type, column);
    case TypeId::kUniqueIdentifier:
      return StoreGuid(s, type);
    case TypeId::kTime:
    case TypeId::kDateTime2:
    case TypeId::kDateTimeOffset:
      return StoreDateTime2(s, type);
    case TypeId::kTimestamp:
    case TypeId::kUnknown:
      break;
  }
  // Reached for kUnknown; a timestamp has already thrown above.
  return StoreNatural(s);
}

template <typename T>
bool Set(SqlValue& out, T&& value) {
  // Always returns true, so QuickStore can write the slot and report success in one expression.
  out = std::forward<T>(value);
  return true;
}

bool SetText(SqlValue& out, std::string_view text) {
  // Uses AssignText so that a string already in the slot can keep its memory.
  AssignText(text, out);
  return true;
}

// The conversions a row copy makes for almost every value, done without the general
// path's intermediate form; false hands the value to the general path.
bool QuickStore(const Variant& v, const SqlType& type, SqlValue& out) {
  // A pair of kind and type belongs here only if its result equals Store's and cannot fail. An int
  // takes Long, Integer and Byte, which all fit; a Long for a smallint returns false and gets the
  // range test. Nothing may be written before a false, because AssignStorage passes the live slot.
  const Variant::Kind kind = v.kind();
  if (kind == Variant::Kind::kNull) {
    // Handed on so that Store raises its error for timestamp columns.
    if (type.id == TypeId::kTimestamp) return false;
    return Set(out, std::monostate{});
  }
  switch (type.id) {
    case TypeId::kNVarChar:
    case TypeId::kVarChar:
    case TypeId::kNText:
    case TypeId::kText: {
      if (kind != Variant::Kind::kText) return false;
      const std::string& text = v.AsText();
      // A text has at least as many bytes as characters, so one whose bytes fit needs no counting.
      // In nvarchar(3), "äöü" has 6 bytes, is counted as 3 characters and is taken. The char types
      // are absent here because they need padding.
      if (type.length != SqlType::kMaxLength && type.id != TypeId::kText &&
          type.id != TypeId::kNText &&
          (text.size() > static_cast<std::size_t>(type.length) &&
           CodePoints(text) > static_cast<std::size_t>(type.length))) {
        return false;  // too long: the general path reports it
      }
      return SetText(out, text);
    }
    case TypeId::kInt:
      if (kind == Variant::Kind::kLong) return Set(out, std::int64_t{v.AsLong()});
      if (kind == Variant::Kind::kInteger) return Set(out, std::int64_t{v.AsInteger()});
      if (kind == Variant::Kind::kByte) return Set(out, std::int64_t{v.AsByte()});
      return false;
    case TypeId::kSmallInt:
      if (kind == Variant::Kind::kInteger) return Set(out, std::int64_t{v.AsInteger()});
      if (kind == Variant::Kind::kByte) return Set(out, std::int64_t{v.AsByte()});
      return false;
    case TypeId::kTinyInt:
      if (kind == Variant::Kind::kByte) return Set(out, std::int64_t{v.AsByte()});
      return false;
    case TypeId::kBigInt:
      if (kind == Variant::Kind::kBigInt) return Set(out, v.AsBigInt());
      if (kind == Variant::Kind::kLong) return Set(out, std::int64_t{v.AsLong()});
      return false;
    case TypeId::kMoney:
      if (kind == Variant::Kind::kCurrency) return Set(out, v.AsCurrency().scaled);
      return false;
    case TypeId::kBit:
      if (kind == Variant::Kind::kBoolean) return Set(out, std::int64_t{v.AsBoolean() ? 1 : 0});
      return false;
    case TypeId::kFloat:
      // NaN and infinity go to the general path, which reports the overflow.
      if (kind == Variant::Kind::kDouble && std::isfinite(v.AsDouble())) {
        return Set(out, v.AsDouble());
      }
      return false;
    case TypeId::kDateTime:
      if (kind == Variant::Kind::kDate) {
        const DateParts parts = PartsOf(v.AsDate());
        char text[19];
        // A date outside datetime's range goes to the general path for its error. The text fills
        // the array without a terminator, so its length is passed along.
        if (kDateTimeRange.Holds(parts) && WriteDateTimeText(parts, text)) {
          return SetText(out, std::string_view(text, sizeof text));
        }
      }
      return false;
    case TypeId::kVarBinary:
    case TypeId::kImage:
      if (kind == Variant::Kind::kBinary &&
          (type.length == SqlType::kMaxLength || type.id == TypeId::kImage ||
           v.AsBinary().size() <= static_cast<std::size_t>(type.length))) {
        return Set(out, v.AsBinary());
      }
      return false;
    default:
      return false;
  }
}

}  // namespace

// Resized and copied rather than assigned: a row copy writes every text slot of every row
// here, and the general assignment (overlap checks, reallocation paths) costs several
// times the copy.
void AssignText(std::string_view text, SqlValue& slot) {
  // `text` must not point into the slot's own string: the resize may move or cut that memory
  // before the copy, and memcpy does not allow overlap. The resize reuses the string's memory
  // where it is large enough.
  if (auto* held = std::get_if<std::string>(&slot)) {
    held->resize(text.size());
    if (!text.empty()) std::memcpy(held->data(), text.data(), text.size());
  } else {
    slot.emplace<std::string>(text);
  }
}

SqlValue ToStorage(const Variant& value, const SqlType& type, std::string_view column) {
  SqlValue quick;
  if (QuickStore(value, type, quick)) return quick;
  return Store(FromVariant(value), type, column);
}

void AssignStorage(const Variant& value, const SqlType& type, SqlValue& slot,
                   std::string_view column) {
  // QuickStore writes the slot only once it knows the value converts.
  if (QuickStore(value, type, slot)) return;
  // If the conversion throws, the assignment is not reached and the slot keeps its old value.
  slot = Store(FromVariant(value), type, column);
}

SqlValue LiteralToStorage(const Literal& literal, const SqlType& type, std::string_view column) {
  SqlValue quick;
  // Same order as ToStorage: the literal's quick path first, the general conversion when it
  // declines.
  if (QuickLiteralStorage(literal, type, quick)) return quick;
  return Store(FromLiteral(literal), type, column);
}

SqlValue ConvertStorage(const SqlValue& value, const SqlType& from, const SqlType& to,
                        std::string_view column) {
  // Compares length, precision and scale too, so nvarchar(50) to nvarchar(40) still goes through
  // Store and can fail on length, while equal types copy the value untouched, even a timestamp.
  if (from == to) return value;
  // Store refuses a null for a timestamp, so here it is let through beforehand.
  if (to.id == TypeId::kTimestamp && IsNull(value)) return value;
  return Store(FromHeld(value, from), to, column);
}

Variant ToVariant(const SqlValue& value, const SqlType& type) {
  if (IsNull(value)) return Variant::Null();
  const Source s = FromHeld(value, type);
  switch (type.id) {
    case TypeId::kBigInt:
      // An exact source of this type was read from an integer slot, so the integer can be taken
      // straight from `value`. The integer and money cases below rest on the same fact.
      if (s.kind == Source::Kind::kExact) return Variant::BigInt(std::get<std::int64_t>(value));
      break;
    case TypeId::kInt:
      if (s.kind == Source::Kind::kExact) {
        return Variant::Long(static_cast<std::int32_t>(std::get<std::int64_t>(value)));
      }
      break;
    case TypeId::kSmallInt:
      if (s.kind == Source::Kind::kExact) {
        return Variant::Integer(static_cast<std::int16_t>(std::get<std::int64_t>(value)));
      }
      break;
    case TypeId::kTinyInt:
      if (s.kind == Source::Kind::kExact) {
        return Variant::Byte(static_cast<std::uint8_t>(std::get<std::int64_t>(value)));
      }
      break;
    case TypeId::kBit:
      if (s.kind == Source::Kind::kExact) return Variant::Boolean(s.exact.unscaled != 0);
      break;
    case TypeId::kMoney:
    case TypeId::kSmallMoney:
      if (s.kind == Source::Kind::kExact) {
        return Variant::Money(Currency{std::get<std::int64_t>(value)});
      }
      break;
    case TypeId::kDecimal:
    case TypeId::kNumeric:
      if (s.kind == Source::Kind::kExact) {
        // Taken from the source and not from `value`, because a decimal of more than 18 digits
        // lies in the slot as bytes.
        return Variant::Decimal(DecimalValue::Of(s.exact.unscaled, type.precision, s.exact.scale));
      }
      break;
    case TypeId::kReal:
      if (s.kind == Source::Kind::kReal) return Variant::Single(static_cast<float>(s.real));
      break;
    case TypeId::kDateTime:
    case TypeId::kSmallDateTime:
    case TypeId::kDate:
      // The nanoseconds in the source are not passed on, so the Variant gets the date to the
      // second.
      if (s.kind == Source::Kind::kDate) return Variant::DateTime(DateOf(s.date));
      break;
    case TypeId::kUniqueIdentifier:
      // The slot holds the guid without braces, and the Variant's text has them.
      if (s.kind == Source::Kind::kText) return Variant::Text("{" + s.text + "}");
      break;
    case TypeId::kTime:
    case TypeId::kDateTimeOffset:
      // The object model's Date has neither a time alone nor an offset.
      return Variant::Text(ToDisplayText(value, type));
    case TypeId::kDateTime2:
      if (s.kind == Source::Kind::kDate) return Variant::DateTime(DateOf(s.date));
      break;
    default:
      break;
  }
  // Takes types without a case above, such as nvarchar and float, and slots whose content does not
  // match their type. The kind actually found decides the Variant's kind.
  switch (s.kind) {
    case Source::Kind::kExact:
      if (s.exact.scale == 0) {
        const std::int64_t i = static_cast<std::int64_t>(s.exact.unscaled);
        // Without a declared type, the size of the number decides: a COUNT(*) of 5 is a Long,
        // 3,000,000,000 a BigInt.
        if (i >= INT32_MIN && i <= INT32_MAX) return Variant::Long(static_cast<std::int32_t>(i));
        return Variant::BigInt(i);
      }
      return Variant::Double(static_cast<double>(s.exact.unscaled) /
                             static_cast<double>(PowerOfTen(s.exact.scale)));
    case Source::Kind::kReal:
      return Variant::Double(s.real);
    case Source::Kind::kText:
      return Variant::Text(s.text);
    case Source::Kind::kDate:
      return Variant::DateTime(DateOf(s.date));
    case Source::Kind::kBinary:
      return Variant::Binary(s.bytes);
    case Source::Kind::kNull:
      break;
  }
  return Variant::Null();
}

std::string ToDisplayText(const SqlValue& value, const SqlType& type) {
  // Null and empty text look the same in the result; a caller that must tell them apart has to
  // test the value itself.
  if (IsNull(value)) return "";
  const Source s = FromHeld(value, type);
  if (s.precise) return DateTime2Text(*s.precise, s.precise_type);
  switch (s.kind) {
    case Source::Kind::kExact:
      return DecimalText(s.exact.unscaled, s.exact.scale);
    case Source::Kind::kReal:
      // Narrowed back to float for printing: a real of 0.1 is held as a double and would otherwise
      // show as 0.10000000149011612.
      if (type.id == TypeId::kReal) return fmt::format("{}", static_cast<float>(s.real));
      return fmt::format("{}", s.real);
    case Source::Kind::kText:
      return s.text;
    case Source::Kind::kDate:
      // A date is written without a time of day; datetime and smalldatetime take the datetime
      // form.
      return type.id == TypeId::kDate ? DateOnlyText(s.date) : DateTimeSourceText(s);
    case Source::Kind::kBinary: {
      std::string text = "0x";
      AppendHex(text, s.bytes);
      return text;
    }
    case Source::Kind::kNull:
      break;
  }
  return "";
}

// Writes the counter with its highest byte first, so comparing the bytes in order compares the
// counters: 258 ends in 01 02 after six zero bytes.
Bytes RowversionBytes(std::uint64_t counter) {
  Bytes bytes(8);
  for (int i = 7; i >= 0; --i) {
    bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(counter & 0xFF);
    counter >>= 8;
  }
  return bytes;
}

}  // namespace vesk::sqlserver
