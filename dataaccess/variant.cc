/*
 * Converts the payload types of Variant to and from other forms, and gives checked access to the
 * stored value. Dates go to and from serial numbers by way of whole seconds relative to the 1899
 * epoch, and decimals are split into and joined from two 64-bit halves. The typed getters share
 * one template that throws when another kind is stored. ToDisplayText switches on the kind first
 * and then calls the matching getter, so that check cannot fail there.
 */
#include "dataaccess/variant.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>

#include "dataaccess/literal_forms.h"
#include "dataaccess/value_kinds.h"
#include "platform/error.h"

namespace vesk {

namespace {

constexpr long kTypeMismatch = 13;

// Compares counts only: kDecimal has to stay the last enumerator, and the order has to be kept by
// hand.
static_assert(Variant::kKindCount == static_cast<std::size_t>(Variant::Kind::kDecimal) + 1,
              "one Variant::Kind per alternative of its storage");

}  // namespace

// Floors toward the earlier day, so a time before 1970 with a time of day still falls on its own
// calendar day.
bool Date::IsValid() const {
  const auto ymd = std::chrono::year_month_day(std::chrono::floor<std::chrono::days>(time));
  return ymd.ok() && ymd.year() >= std::chrono::year(100) && ymd.year() <= std::chrono::year(9999);
}

namespace {

const std::chrono::sys_days kOleEpoch =
    std::chrono::sys_days(std::chrono::year(1899) / std::chrono::December / 30);

}  // namespace

double Date::ToOleSerial() const {
  const std::int64_t seconds = (time - std::chrono::sys_seconds(kOleEpoch)).count();
  // Rounds down for negative values too, so the time of day left over is never negative. For
  // 1899-12-29 06:00, seconds is -64800, days is -1 and part is 21600 / 86400 = 0.25; subtracting
  // the part gives -1.25.
  const std::int64_t days = seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
  const double part = static_cast<double>(seconds - days * 86400) / 86400.0;
  return days >= 0 ? static_cast<double>(days) + part : static_cast<double>(days) - part;
}

std::optional<Date> Date::FromOleSerial(double serial) {
  // Rejects NaN and infinities and keeps the integer cast below in range. The limit is only
  // coarse; IsValid decides on the years.
  if (!std::isfinite(serial) || std::fabs(serial) > 4.0e6) return std::nullopt;
  const double whole = std::trunc(serial);
  const double part = std::fabs(serial - whole);
  // The fraction is added forward whatever the sign: -1.25 gives -86400 + 21600 = -64800 seconds,
  // which is 06:00 on 1899-12-29. A fraction that rounds up to 86400 seconds carries into the next
  // day.
  const auto seconds = static_cast<std::int64_t>(whole) * 86400 +
                       static_cast<std::int64_t>(std::nearbyint(part * 86400.0));
  Date date{std::chrono::sys_seconds(kOleEpoch) + std::chrono::seconds(seconds)};
  if (!date.IsValid()) return std::nullopt;
  return date;
}

Int128 DecimalValue::Unscaled() const {
  // The halves are joined as unsigned numbers, so the top bit of `high` ends up as the sign of the
  // result.
  return static_cast<Int128>((static_cast<Uint128>(static_cast<std::uint64_t>(high)) << 64) | low);
}

std::string DecimalValue::ToText() const { return DecimalText(Unscaled(), scale); }

// Inverse of Unscaled. Precision and scale are narrowed to one byte without a check, so the caller
// must pass values that fit.
DecimalValue DecimalValue::Of(Int128 unscaled, int precision, int scale) {
  const auto bits = static_cast<Uint128>(unscaled);
  return DecimalValue{static_cast<std::uint64_t>(bits),
                      static_cast<std::int64_t>(static_cast<std::uint64_t>(bits >> 64)),
                      static_cast<std::uint8_t>(precision), static_cast<std::uint8_t>(scale)};
}

template <typename T>
const T& Variant::Get() const {
  // Matches the exact alternative and never converts: AsLong on a Variant made by Integer(5)
  // throws, although the number would fit.
  if (const T* v = std::get_if<T>(&value_)) return *v;
  throw Error(kTypeMismatch, fmt::format("Type mismatch: the value is {}", FactsOf(kind()).name));
}

bool Variant::AsBoolean() const { return Get<bool>(); }
std::uint8_t Variant::AsByte() const { return Get<std::uint8_t>(); }
std::int16_t Variant::AsInteger() const { return Get<std::int16_t>(); }
std::int32_t Variant::AsLong() const { return Get<std::int32_t>(); }
std::int64_t Variant::AsBigInt() const { return Get<std::int64_t>(); }
Currency Variant::AsCurrency() const { return Get<Currency>(); }
float Variant::AsSingle() const { return Get<float>(); }
double Variant::AsDouble() const { return Get<double>(); }
Date Variant::AsDate() const { return Get<Date>(); }
// The reference points into this Variant and is valid only until it is assigned to or destroyed.
const std::string& Variant::AsText() const { return Get<std::string>(); }
const Bytes& Variant::AsBinary() const { return Get<Bytes>(); }
DecimalValue Variant::AsDecimal() const { return Get<DecimalValue>(); }

std::string Variant::ToDisplayText() const {
  switch (kind()) {
    case Kind::kNull:
      return "";
    case Kind::kBoolean:
      return AsBoolean() ? "True" : "False";
    case Kind::kByte:
      return std::to_string(AsByte());
    case Kind::kInteger:
      return std::to_string(AsInteger());
    case Kind::kLong:
      return std::to_string(AsLong());
    case Kind::kBigInt:
      return std::to_string(AsBigInt());
    case Kind::kCurrency: {
      std::string text;
      AppendScaled(text, AsCurrency().scaled, 4);
      while (text.back() == '0') text.pop_back();
      // The point stops the loop above, so zeros of the whole part survive: 100000 scaled goes
      // from "10.0000" to "10." and then "10".
      if (text.back() == '.') text.pop_back();
      return text;
    }
    case Kind::kSingle:
      // Formatted as a float, not widened to double first, so 0.1f reads "0.1" without extra
      // digits.
      return fmt::format("{}", AsSingle());
    case Kind::kDouble:
      return fmt::format("{}", AsDouble());
    case Kind::kDate:
      return AsDate().ToText();
    case Kind::kText:
      return AsText();
    case Kind::kBinary: {
      std::string text = "0x";
      AppendHex(text, AsBinary());
      return text;
    }
    case Kind::kDecimal:
      return AsDecimal().ToText();
  }
  return "";
}

}  // namespace vesk
