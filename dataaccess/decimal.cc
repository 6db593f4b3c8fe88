/*
 * Converts numbers between text and an exact decimal held as an integer and a scale, so "1.25" is
 * 125 at scale 2. ParseDecimal builds that pair, Rescale moves it to another scale and DecimalText
 * prints it. Text that does not parse gives nullopt, not an exception. ParseFloat stands apart and
 * yields a binary double.
 */
#include "dataaccess/decimal.h"

#include <cstdlib>

namespace vesk {

Int128 PowerOfTen(int n) {
  Int128 result = 1;
  for (int i = 0; i < n; ++i) result *= 10;
  return result;
}

int DigitCount(Int128 v) {
  if (v < 0) v = -v;
  int digits = 1;
  while (v >= 10) {
    v /= 10;
    ++digits;
  }
  return digits;
}

std::optional<Int128> Rescale(const Decimal& d, int scale, Rounding rounding) {
  if (scale >= d.scale) {
    const int grow = scale - d.scale;
    // Zero counts as one digit, so growing it by 38 places would fail the next check although the
    // result is still 0.
    if (d.unscaled == 0) return 0;
    if (DigitCount(d.unscaled) + grow > kMaxDigits) return std::nullopt;
    return d.unscaled * PowerOfTen(grow);
  }
  const Int128 divisor = PowerOfTen(d.scale - scale);
  Int128 quotient = d.unscaled / divisor;
  const Int128 remainder = d.unscaled % divisor;
  // The remainder against what is left up to the divisor: doubling it could overflow at
  // 38 digits.
  const Int128 part = remainder < 0 ? -remainder : remainder;
  const Int128 rest = divisor - part;
  const bool odd = quotient % 2 != 0;
  // 25 at scale 1 taken to scale 0 leaves quotient 2, part 5 and rest 5: half away from zero gives
  // 3, half to even keeps 2.
  if ((rounding == Rounding::kHalfAwayFromZero && part >= rest) ||
      (rounding == Rounding::kHalfToEven && (part > rest || (part == rest && odd)))) {
    quotient += d.unscaled < 0 ? -1 : 1;
  }
  return quotient;
}

std::optional<Decimal> ParseDecimal(std::string_view text, bool allow_fraction) {
  Decimal d;
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  bool any_digit = false;
  bool in_fraction = false;
  int significant = 0;
  for (char c : text) {
    if (c == '.' && !in_fraction && allow_fraction) {
      in_fraction = true;
      continue;
    }
    if (c < '0' || c > '9') return std::nullopt;
    any_digit = true;
    if (d.unscaled == 0 && c == '0' && !in_fraction) continue;
    if (significant >= kMaxDigits) {
      if (in_fraction) continue;  // digits past 38 in the fraction only lose precision
      return std::nullopt;
    }
    d.unscaled = d.unscaled * 10 + (c - '0');
    // Zeros right after the point raise the scale without counting as significant: "0.05" becomes
    // 5 at scale 2 with one digit counted.
    if (d.unscaled != 0) ++significant;
    if (in_fraction) ++d.scale;
  }
  if (!any_digit) return std::nullopt;
  if (negative) d.unscaled = -d.unscaled;
  return d;
}

std::string DecimalText(Int128 unscaled, int scale) {
  const bool negative = unscaled < 0;
  // Negated as unsigned, because the lowest Int128 has no positive counterpart.
  return DecimalText(negative ? 0 - static_cast<Uint128>(unscaled) : static_cast<Uint128>(unscaled),
                     negative, scale);
}

std::string DecimalText(Uint128 magnitude, bool negative, int scale) {
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(magnitude % 10)));
    magnitude /= 10;
  } while (magnitude != 0);
  const bool zero = digits == "0";
  // 5 at scale 2 is padded to "005" and becomes "0.05".
  if (scale > 0) {
    while (static_cast<int>(digits.size()) <= scale) digits.insert(digits.begin(), '0');
    digits.insert(digits.end() - scale, '.');
  }
  return negative && !zero ? "-" + digits : digits;
}

std::optional<double> ParseFloat(std::string_view text) {
  const std::string copy(text);
  if (copy.empty()) return std::nullopt;
  char* end = nullptr;
  const double v = std::strtod(copy.c_str(), &end);
  // The whole text must be consumed, so "1.5 " fails, while leading white space passes because
  // strtod skips it.
  if (end != copy.c_str() + copy.size()) return std::nullopt;
  if (copy.find_first_of("xXnNiI") != std::string::npos) return std::nullopt;  // hex, nan, inf
  return v;
}

}  // namespace vesk
