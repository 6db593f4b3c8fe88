#include "dataaccess/jet/convert.h"

#include <fmt/format.h>

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>

#include "dataaccess/ascii_text.h"
#include "dataaccess/decimal.h"
#include "dataaccess/guid.h"
#include "dataaccess/jet/errors.h"
#include "dataaccess/value_kinds.h"

namespace vesk::jet {

namespace {

constexpr std::int64_t kScale = 10000;
// The largest whole amount that can be multiplied by 10000 within 64 bits: 922337203685477, from
// 9223372036854775807 / 10000.
constexpr std::int64_t kMaxCurrencyWhole = std::numeric_limits<std::int64_t>::max() / kScale;
// 2^63, which a double holds exactly while the largest int64 does not fit one. Range tests
// therefore refuse values >= kTwoTo63 and accept -kTwoTo63 itself.
constexpr double kTwoTo63 = 9223372036854775808.0;

// A number on its way between types: exact where the source was exact.
struct Number {
  // Tells which member below holds the value; the others are then meaningless and may hold
  // leftovers of a failed parse.
  enum Kind { kInt, kScaled, kReal, kExact } kind = kInt;
  std::int64_t i = 0;  // kInt: the value; kScaled: value * 10000
  double d = 0;
  Decimal exact;  // kExact: a decimal that is no whole 64-bit number
};

// Takes the optional as Rescale returns it, so a failed rescale and a result too wide for 64 bits
// both come out as nullopt.
std::optional<std::int64_t> ToInt64(std::optional<Int128> v) {
  if (!v || *v > std::numeric_limits<std::int64_t>::max() ||
      *v < std::numeric_limits<std::int64_t>::min()) {
    return std::nullopt;
  }
  return static_cast<std::int64_t>(*v);
}

std::string Shown(const Variant& value) {
  std::string text = value.ToDisplayText();
  if (text.size() > 40) text = text.substr(0, 37) + "...";
  return text;
}

// Brings its own leading blank, so the messages put it straight after the type name and read well
// without a field too.
std::string ForField(const std::string& field) {
  return field.empty() ? "" : " for the field " + Quoted(field);
}

Error Mismatch(const Variant& value, const JetType& type, const std::string& field) {
  return Error(
      jeterr::kTypeMismatch,
      fmt::format("Data type mismatch: the {} value '{}' cannot be converted to {}{}.",
                  vesk::FactsOf(value.kind()).name, Shown(value), type.DdlName(), ForField(field)));
}

Error Overflow(const Variant& value, const JetType& type, const std::string& field) {
  return Error(jeterr::kNumericOverflow,
               fmt::format("Numeric field overflow: the value '{}' is out of the range of {}{}.",
                           Shown(value), type.DdlName(), ForField(field)));
}

// "123", "-4.5", "1e3": a whole number stays exact.
std::optional<Number> ParseNumber(std::string_view text) {
  text = Trim(text);
  if (text.empty()) return std::nullopt;
  // from_chars accepts a leading minus but no plus, so the plus is taken off first.
  std::string_view digits = text.front() == '+' ? text.substr(1) : text;
  Number n;
  auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n.i);
  // The whole text must be used up. "12.5" stops at the point and a number beyond 64 bits gives an
  // error code; both go on to be read as a double below, where kReal makes the leftover n.i
  // irrelevant.
  if (ec == std::errc() && ptr == digits.data() + digits.size()) return n;
  n.kind = Number::kReal;
  auto [dptr, dec] = std::from_chars(digits.data(), digits.data() + digits.size(), n.d);
  // from_chars also reads "inf" and "nan" as doubles; the isfinite test keeps them from counting
  // as numbers.
  if (dec != std::errc() || dptr != digits.data() + digits.size() || !std::isfinite(n.d)) {
    return std::nullopt;
  }
  return n;
}

// A plain decimal "-12.34567" as an exact amount * 10000, rounding half to even past the
// fourth decimal; nullopt for anything else (an exponent, say).
std::optional<std::int64_t> ParseScaled(std::string_view text) {
  text = Trim(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  const auto dot = text.find('.');
  std::string_view whole = text.substr(0, dot);
  std::string_view fraction = dot == std::string_view::npos ? "" : text.substr(dot + 1);
  // One side of the point may be empty, as in ".5" or "5.", but not both: "", "-" and "." are
  // refused here.
  if (whole.empty() && fraction.empty()) return std::nullopt;
  for (char c : whole) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
  }
  for (char c : fraction) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
  }
  // The magnitude in unsigned arithmetic: a whole part within the currency range times
  // 10000 stays far below 2^64.
  std::uint64_t value = 0;
  for (char c : whole) {
    value = value * 10 + static_cast<unsigned>(c - '0');
    // Tested after each digit, so the next multiplication cannot wrap however long the text is.
    // The bound is one above the true maximum; the exact decision falls at `limit` below.
    if (value > static_cast<std::uint64_t>(kMaxCurrencyWhole) + 1) return std::nullopt;
  }
  // Takes in exactly four decimals, with zeros for missing ones: "1.5" goes 1, 15, 150, 1500,
  // 15000.
  for (std::size_t i = 0; i < 4; ++i) {
    value = value * 10 + (i < fraction.size() ? static_cast<unsigned>(fraction[i] - '0') : 0);
  }
  if (fraction.size() > 4) {
    const unsigned next = static_cast<unsigned>(fraction[4] - '0');
    bool rest_nonzero = false;
    for (std::size_t i = 5; i < fraction.size(); ++i) rest_nonzero |= fraction[i] != '0';
    // A fifth digit of 5 with nothing but zeros after it is a tie and goes to the even neighbour:
    // "0.00005" gives 0, "0.00015" gives 2, while "0.000051" is past the tie and gives 1.
    if (next > 5 || (next == 5 && (rest_nonzero || value % 2 == 1))) ++value;
  }
  // The negative side reaches one unit further, to -2^63.
  const std::uint64_t limit =
      static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + (negative ? 1 : 0);
  if (value > limit) return std::nullopt;
  // Negated while still unsigned, because 2^63 has no positive int64 to negate.
  if (negative) return static_cast<std::int64_t>(0 - static_cast<std::uint64_t>(value));
  return static_cast<std::int64_t>(value);
}

// The common entry for numeric conversions. Nullopt means the value is no number at all, which
// ConvertTo reports as a mismatch and not as an overflow. Dates and Booleans do come out as
// numbers, so a target that must refuse them has to test the kind before calling.
std::optional<Number> AsNumber(const Variant& v) {
  Number n;
  switch (v.kind()) {
    case Variant::Kind::kBoolean:
      n.i = v.AsBoolean() ? -1 : 0;
      return n;
    case Variant::Kind::kByte:
      n.i = v.AsByte();
      return n;
    case Variant::Kind::kInteger:
      n.i = v.AsInteger();
      return n;
    case Variant::Kind::kLong:
      n.i = v.AsLong();
      return n;
    case Variant::Kind::kBigInt:
      n.i = v.AsBigInt();
      return n;
    case Variant::Kind::kCurrency:
      n.kind = Number::kScaled;
      n.i = v.AsCurrency().scaled;
      return n;
    case Variant::Kind::kSingle:
      n.kind = Number::kReal;
      n.d = v.AsSingle();
      return n;
    case Variant::Kind::kDouble:
      n.kind = Number::kReal;
      n.d = v.AsDouble();
      return n;
    case Variant::Kind::kDate:
      n.kind = Number::kReal;
      n.d = v.AsDate().ToOleSerial();
      return n;
    case Variant::Kind::kText:
      return ParseNumber(v.AsText());
    case Variant::Kind::kDecimal: {
      const DecimalValue dv = v.AsDecimal();
      n.exact = Decimal{dv.Unscaled(), dv.scale};
      // A decimal of scale 0 that fits 64 bits becomes a plain kInt. Others stay kExact, even a
      // whole one such as 5.00, whose scale is 2.
      const auto whole = dv.scale == 0 ? ToInt64(n.exact.unscaled) : std::nullopt;
      if (whole) {
        n.i = *whole;
      } else {
        n.kind = Number::kExact;
      }
      return n;
    }
    case Variant::Kind::kNull:
    case Variant::Kind::kBinary:
      break;
  }
  return std::nullopt;
}

// A number as an exact decimal; a double by its value rounded to `scale` digits after the
// point, half to even.
std::optional<Decimal> ToExact(const Number& n, int scale) {
  switch (n.kind) {
    case Number::kInt:
      return Decimal{n.i, 0};
    case Number::kScaled:
      return Decimal{n.i, 4};
    case Number::kExact:
      return n.exact;
    case Number::kReal:
      // 1e38 has 39 digits, one more than a Decimal can carry.
      if (!std::isfinite(n.d) || std::fabs(n.d) >= 1e38) return std::nullopt;
      // Fixed notation, since ParseDecimal takes no exponent. The formatting does the rounding:
      // 0.125 at scale 2 becomes "0.12".
      return ParseDecimal(fmt::format("{:.{}f}", n.d, scale));
  }
  return std::nullopt;
}

double ToDouble(const Number& n) {
  switch (n.kind) {
    case Number::kInt:
      return static_cast<double>(n.i);
    case Number::kScaled:
      return static_cast<double>(n.i) / static_cast<double>(kScale);
    case Number::kReal:
      return n.d;
    case Number::kExact:
      // Going through the text leaves the rounding to one strtod call; converting the 128-bit
      // integer and then dividing by a power of ten could round twice.
      return std::strtod(DecimalText(n.exact.unscaled, n.exact.scale).c_str(), nullptr);
  }
  return 0;
}

// Rounded half to even to a whole number; nullopt when out of 64 bits.
std::optional<std::int64_t> ToWhole(const Number& n) {
  switch (n.kind) {
    case Number::kInt:
      return n.i;
    case Number::kScaled: {
      // Division truncates toward zero and the remainder takes the sign of n.i, so the step away
      // from zero follows r: q may be 0, as for -0.6. Examples: 2.5 is 25000, q 2, r 5000, a tie
      // on an even q, giving 2; -1.5 is -15000, q -1, r -5000, a tie on an odd q, giving -2.
      std::int64_t q = n.i / kScale;
      const std::int64_t r = n.i % kScale;
      const std::int64_t twice = 2 * (r < 0 ? -r : r);
      if (twice > kScale || (twice == kScale && q % 2 != 0)) q += r < 0 ? -1 : 1;
      return q;
    }
    case Number::kReal: {
      // nearbyint follows the current rounding mode, which is half to even by default. The range
      // is tested before the cast because casting a double that does not fit an int64 is
      // undefined.
      const double rounded = std::nearbyint(n.d);
      if (!std::isfinite(rounded) || rounded >= kTwoTo63 || rounded < -kTwoTo63) {
        return std::nullopt;
      }
      return static_cast<std::int64_t>(rounded);
    }
    case Number::kExact:
      return ToInt64(Rescale(n.exact, 0, Rounding::kHalfToEven));
  }
  return std::nullopt;
}

// The amount * 10000 that Currency stores, rounded half to even where the source has more
// decimals; nullopt when it does not fit 64 bits.
std::optional<std::int64_t> ToScaled(const Number& n) {
  switch (n.kind) {
    case Number::kInt:
      // Tested before the multiplication, since signed overflow would be undefined.
      if (n.i > kMaxCurrencyWhole || n.i < -kMaxCurrencyWhole) return std::nullopt;
      return n.i * kScale;
    case Number::kScaled:
      return n.i;
    case Number::kReal: {
      const double rounded = std::nearbyint(n.d * static_cast<double>(kScale));
      if (!std::isfinite(rounded) || rounded >= kTwoTo63 || rounded < -kTwoTo63) {
        return std::nullopt;
      }
      return static_cast<std::int64_t>(rounded);
    }
    case Number::kExact:
      return ToInt64(Rescale(n.exact, 4, Rounding::kHalfToEven));
  }
  return std::nullopt;
}

// Knows words only. Nullopt is not yet a failure: ConvertTo then tries the text as a number, so
// "0" and "-1" work as well.
std::optional<bool> ParseBoolean(std::string_view text) {
  text = Trim(text);
  for (std::string_view t : {"true", "yes", "on"}) {
    if (EqualsIgnoreCase(text, t)) return true;
  }
  for (std::string_view f : {"false", "no", "off"}) {
    if (EqualsIgnoreCase(text, f)) return false;
  }
  return std::nullopt;
}

}  // namespace

Variant::Kind KindOf(const JetType& type) { return type.Facts().kind; }

// Replaces the value by its written text, which ConvertTo parses as exact digits for these two
// types. Other types, and constants without a number text, use `value` as it is.
Variant ConvertLiteral(const Variant& value, const std::string& number_text, const JetType& type,
                       const std::string& field) {
  if ((type.base == BaseType::kCurrency || type.base == BaseType::kDecimal) &&
      !number_text.empty()) {
    return ConvertTo(Variant::Text(number_text), type, field);
  }
  return ConvertTo(value, type, field);
}

std::string CanonicalGuid(std::string_view text) {
  const std::optional<std::string> guid = ParseGuidText(text);
  return guid ? "{" + *guid + "}" : "";
}

// In the switch, a `break` means that the value has no meaning in the target type and leads to the
// mismatch at the end; a value that has one but does not fit throws its own error on the spot.
Variant ConvertTo(const Variant& value, const JetType& type, const std::string& field) {
  if (value.IsNull()) return value;
  const Variant::Kind kind = value.kind();
  switch (type.base) {
    case BaseType::kBoolean: {
      if (kind == Variant::Kind::kBoolean) return value;
      if (kind == Variant::Kind::kText) {
        if (auto b = ParseBoolean(value.AsText())) return Variant::Boolean(*b);
      }
      // AsNumber would turn the date into its serial number, so it is refused before that.
      if (kind == Variant::Kind::kDate) break;
      const auto n = AsNumber(value);
      if (!n) break;
      if (n->kind == Number::kExact) return Variant::Boolean(n->exact.unscaled != 0);
      return Variant::Boolean(n->kind == Number::kReal ? n->d != 0 : n->i != 0);
    }
    case BaseType::kByte:
    case BaseType::kInteger:
    case BaseType::kLong:
    case BaseType::kCounter: {
      const auto n = AsNumber(value);
      if (!n) break;
      const auto whole = ToWhole(*n);
      // The number was readable but lies beyond 64 bits, hence overflow rather than mismatch.
      if (!whole) throw Overflow(value, type, field);
      const std::int64_t w = *whole;
      // The limits apply to the rounded number: 255.4 becomes 255 and fits, 255.5 becomes 256 and
      // overflows.
      if (type.base == BaseType::kByte) {
        if (w < 0 || w > 255) throw Overflow(value, type, field);
        return Variant::Byte(static_cast<std::uint8_t>(w));
      }
      if (type.base == BaseType::kInteger) {
        if (w < std::numeric_limits<std::int16_t>::min() ||
            w > std::numeric_limits<std::int16_t>::max()) {
          throw Overflow(value, type, field);
        }
        return Variant::Integer(static_cast<std::int16_t>(w));
      }
      if (w < std::numeric_limits<std::int32_t>::min() ||
          w > std::numeric_limits<std::int32_t>::max()) {
        throw Overflow(value, type, field);
      }
      return Variant::Long(static_cast<std::int32_t>(w));
    }
    case BaseType::kCurrency: {
      if (kind == Variant::Kind::kText) {
        // The exact reading comes first. A text it refuses, such as "1e3" or an amount out of
        // range, goes on through AsNumber, which either converts it or leads to the overflow.
        if (auto scaled = ParseScaled(value.AsText())) return Variant::Money(Currency{*scaled});
      }
      const auto n = AsNumber(value);
      if (!n) break;
      const auto scaled = ToScaled(*n);
      if (!scaled) throw Overflow(value, type, field);
      return Variant::Money(Currency{*scaled});
    }
    case BaseType::kSingle: {
      const auto n = AsNumber(value);
      if (!n) break;
      const double d = ToDouble(*n);
      // A finite double beyond the float range is an overflow; an infinity or NaN passes this test
      // and stays what it is.
      if (std::isfinite(d) && std::fabs(d) > std::numeric_limits<float>::max()) {
        throw Overflow(value, type, field);
      }
      return Variant::Single(static_cast<float>(d));
    }
    case BaseType::kDouble: {
      const auto n = AsNumber(value);
      if (!n) break;
      return Variant::Double(ToDouble(*n));
    }
    case BaseType::kDateTime: {
      if (kind == Variant::Kind::kDate) {
        // The kind matches already, but a Date object can hold an invalid date, which must not
        // pass through unchanged.
        if (!value.AsDate().IsValid()) throw Overflow(value, type, field);
        return value;
      }
      if (kind == Variant::Kind::kText) {
        if (auto date = Date::Parse(Trim(value.AsText()))) return Variant::DateTime(*date);
        // A text that is no date ends as a mismatch; it is not tried as a serial number.
        break;
      }
      // A Boolean would otherwise pass as the serial number -1 or 0.
      if (kind == Variant::Kind::kBoolean || kind == Variant::Kind::kBinary) break;
      const auto n = AsNumber(value);
      if (!n) break;
      if (auto date = Date::FromOleSerial(ToDouble(*n))) return Variant::DateTime(*date);
      throw Overflow(value, type, field);
    }
    case BaseType::kText:
    case BaseType::kMemo: {
      if (kind == Variant::Kind::kBinary) throw Mismatch(value, type, field);
      std::string text = kind == Variant::Kind::kText ? value.AsText() : value.ToDisplayText();
      if (type.base == BaseType::kText) {
        // Jet counts characters, not bytes: count the UTF-8 lead bytes.
        std::size_t chars = 0;
        // A letter stored as the two bytes C3 A9 counts once, since A9 is a continuation byte.
        // Text that is too long is refused, not cut, and a memo has no limit here.
        for (unsigned char c : text) chars += (c & 0xC0) != 0x80;
        if (chars > static_cast<std::size_t>(type.size)) {
          throw Error(jeterr::kFieldTooSmall,
                      fmt::format("The field{} is too small for the value: {} holds at most {} "
                                  "characters, the value has {}.",
                                  field.empty() ? "" : " " + Quoted(field), type.DdlName(),
                                  type.size, chars));
        }
      }
      if (kind == Variant::Kind::kText) return value;
      return Variant::Text(std::move(text));
    }
    case BaseType::kBinary:
    case BaseType::kLongBinary: {
      if (kind != Variant::Kind::kBinary) break;
      if (type.base == BaseType::kBinary &&
          value.AsBinary().size() > static_cast<std::size_t>(type.size)) {
        throw Error(jeterr::kFieldTooSmall,
                    fmt::format("The field{} is too small for the value: {} holds at most {} "
                                "bytes, the value has {}.",
                                field.empty() ? "" : " " + Quoted(field), type.DdlName(), type.size,
                                value.AsBinary().size()));
      }
      return value;
    }
    case BaseType::kDecimal: {
      if (kind == Variant::Kind::kBinary) break;
      std::optional<Decimal> exact;
      if (kind == Variant::Kind::kText) exact = ParseDecimal(Trim(value.AsText()));
      if (!exact) {
        const auto n = AsNumber(value);
        if (!n) break;
        // Formatted at the target's own scale, a double is rounded once here and the Rescale below
        // has nothing left to round.
        exact = ToExact(*n, type.scale);
        if (!exact) throw Overflow(value, type, field);
      }
      const std::optional<Int128> unscaled = Rescale(*exact, type.scale, Rounding::kHalfToEven);
      // Precision counts the digits on both sides of the point, after rounding. For precision 5
      // and scale 2, 999.99 is 99999 and fits, while 999.995 rounds to 100000, six digits, and
      // overflows. Zero fits whatever the precision.
      if (!unscaled || (*unscaled != 0 && DigitCount(*unscaled) > type.precision)) {
        throw Overflow(value, type, field);
      }
      return Variant::Decimal(DecimalValue::Of(*unscaled, type.precision, type.scale));
    }
    case BaseType::kGuid: {
      if (kind != Variant::Kind::kText) break;
      std::string guid = CanonicalGuid(value.AsText());
      if (guid.empty()) break;
      return Variant::Text(std::move(guid));
    }
  }
  throw Mismatch(value, type, field);
}

}  // namespace vesk::jet
