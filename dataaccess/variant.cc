#include "dataaccess/variant.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>

#include "platform/error.h"

namespace vesk {

namespace {

constexpr long kTypeMismatch = 13;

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

// Writes `value` as exactly `width` digits at `out`; false when it does not fit.
bool PutDigits(char* out, long long value, int width) {
  if (value < 0) return false;
  for (int i = width - 1; i >= 0; --i) {
    out[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  return value == 0;
}

}  // namespace

bool Date::IsValid() const {
  const auto ymd = std::chrono::year_month_day(std::chrono::floor<std::chrono::days>(time));
  return ymd.ok() && ymd.year() >= std::chrono::year(100) && ymd.year() <= std::chrono::year(9999);
}

// A row copy writes a date per row: the digits go in place, and only a year outside
// 0..9999 (never a valid date) takes the general formatting.
std::string Date::ToText() const {
  const auto day = std::chrono::floor<std::chrono::days>(time);
  const std::chrono::year_month_day ymd(day);
  const std::chrono::hh_mm_ss hms(time - day);
  const int year = static_cast<int>(ymd.year());
  const auto month = static_cast<unsigned>(ymd.month());
  const auto mday = static_cast<unsigned>(ymd.day());
  std::string text = "0000-00-00 00:00:00";
  if (PutDigits(&text[0], year, 4) && PutDigits(&text[5], month, 2) &&
      PutDigits(&text[8], mday, 2) && PutDigits(&text[11], hms.hours().count(), 2) &&
      PutDigits(&text[14], hms.minutes().count(), 2) &&
      PutDigits(&text[17], hms.seconds().count(), 2)) {
    return text;
  }
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", year, month, mday, hms.hours().count(),
                     hms.minutes().count(), hms.seconds().count());
}

namespace {

const std::chrono::sys_days kOleEpoch =
    std::chrono::sys_days(std::chrono::year(1899) / std::chrono::December / 30);

}  // namespace

double Date::ToOleSerial() const {
  const std::int64_t seconds = (time - std::chrono::sys_seconds(kOleEpoch)).count();
  const std::int64_t days = seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
  const double part = static_cast<double>(seconds - days * 86400) / 86400.0;
  return days >= 0 ? static_cast<double>(days) + part : static_cast<double>(days) - part;
}

std::optional<Date> Date::FromOleSerial(double serial) {
  if (!std::isfinite(serial) || std::fabs(serial) > 4.0e6) return std::nullopt;
  const double whole = std::trunc(serial);
  const double part = std::fabs(serial - whole);
  const auto seconds = static_cast<std::int64_t>(whole) * 86400 +
                       static_cast<std::int64_t>(std::nearbyint(part * 86400.0));
  Date date{std::chrono::sys_seconds(kOleEpoch) + std::chrono::seconds(seconds)};
  if (!date.IsValid()) return std::nullopt;
  return date;
}

std::string Date::ToDateText() const {
  std::string text = ToText();
  text.resize(10);
  return text;
}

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
  // A valid calendar day of the years 100..9999 is a valid Date; a -1 fails here too.
  if (year < 100 || month < 1 || month > 12 || day < 1 ||
      static_cast<unsigned>(day) > DaysInMonth(year, month) || hour < 0 || hour > 23 ||
      minute < 0 || minute > 59 || second < 0 || second > 59) {
    return std::nullopt;
  }
  return FromParts(year, static_cast<unsigned>(month), static_cast<unsigned>(day),
                   static_cast<unsigned>(hour), static_cast<unsigned>(minute),
                   static_cast<unsigned>(second));
}

Int128 DecimalValue::Unscaled() const {
  return static_cast<Int128>((static_cast<Uint128>(static_cast<std::uint64_t>(high)) << 64) | low);
}

std::string DecimalValue::ToText() const { return DecimalText(Unscaled(), scale); }

DecimalValue DecimalValue::Of(Int128 unscaled, int precision, int scale) {
  const auto bits = static_cast<Uint128>(unscaled);
  return DecimalValue{static_cast<std::uint64_t>(bits),
                      static_cast<std::int64_t>(static_cast<std::uint64_t>(bits >> 64)),
                      static_cast<std::uint8_t>(precision), static_cast<std::uint8_t>(scale)};
}

template <typename T>
const T& Variant::Get() const {
  if (const T* v = std::get_if<T>(&value_)) return *v;
  throw Error(kTypeMismatch, fmt::format("Type mismatch: the value is {}", KindName(kind())));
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
      const std::int64_t scaled = AsCurrency().scaled;
      const std::uint64_t magnitude =
          scaled < 0 ? 0 - static_cast<std::uint64_t>(scaled) : static_cast<std::uint64_t>(scaled);
      std::string text =
          fmt::format("{}{}.{:04}", scaled < 0 ? "-" : "", magnitude / 10000, magnitude % 10000);
      while (text.back() == '0') text.pop_back();
      if (text.back() == '.') text.pop_back();
      return text;
    }
    case Kind::kSingle:
      return fmt::format("{}", AsSingle());
    case Kind::kDouble:
      return fmt::format("{}", AsDouble());
    case Kind::kDate:
      return AsDate().ToText();
    case Kind::kText:
      return AsText();
    case Kind::kBinary: {
      std::string text = "0x";
      for (std::uint8_t b : AsBinary()) text += fmt::format("{:02X}", b);
      return text;
    }
    case Kind::kDecimal:
      return AsDecimal().ToText();
  }
  return "";
}

const char* KindName(Variant::Kind kind) {
  switch (kind) {
    case Variant::Kind::kNull:
      return "Null";
    case Variant::Kind::kBoolean:
      return "Boolean";
    case Variant::Kind::kByte:
      return "Byte";
    case Variant::Kind::kInteger:
      return "Integer";
    case Variant::Kind::kLong:
      return "Long";
    case Variant::Kind::kBigInt:
      return "BigInt";
    case Variant::Kind::kCurrency:
      return "Currency";
    case Variant::Kind::kSingle:
      return "Single";
    case Variant::Kind::kDouble:
      return "Double";
    case Variant::Kind::kDate:
      return "Date";
    case Variant::Kind::kText:
      return "Text";
    case Variant::Kind::kBinary:
      return "Binary";
    case Variant::Kind::kDecimal:
      return "Decimal";
  }
  return "?";
}

}  // namespace vesk
