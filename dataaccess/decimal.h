#pragma once

// Exact decimal numbers of up to 38 digits: SQL Server's decimal, numeric and money, and
// Jet's decimal, which carries up to 28.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vesk {

__extension__ typedef __int128 Int128;
__extension__ typedef unsigned __int128 Uint128;

inline constexpr int kMaxDigits = 38;

// unscaled / 10^scale
struct Decimal {
  Int128 unscaled = 0;
  int scale = 0;
};

enum class Rounding { kHalfAwayFromZero, kHalfToEven, kTowardZero };

Int128 PowerOfTen(int n);
int DigitCount(Int128 v);
// The number at another scale; nullopt when it needs more than 38 digits.
std::optional<Int128> Rescale(const Decimal& d, int scale, Rounding rounding);
// "[-+]digits[.digits]" and nothing else; nullopt otherwise.
std::optional<Decimal> ParseDecimal(std::string_view text, bool allow_fraction = true);
// "-12.3400": every digit, `scale` of them after the point.
std::string DecimalText(Int128 unscaled, int scale);
// The same for a magnitude and its sign kept apart, as stored decimals hold them; a
// negative zero has no sign.
std::string DecimalText(Uint128 magnitude, bool negative, int scale);
// A float literal in full; nullopt for anything else, hex, nan and inf included.
std::optional<double> ParseFloat(std::string_view text);

}  // namespace vesk
