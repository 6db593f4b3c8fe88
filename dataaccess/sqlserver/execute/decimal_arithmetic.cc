#include "dataaccess/sqlserver/execute/decimal_arithmetic.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "dataaccess/sqlserver/errors.h"

namespace vesk::sqlserver {

namespace {

// Two operands of 38 digits, brought to one scale or multiplied, need up to 77 digits:
// 256 bits hold them. Four 64-bit limbs, the lowest first.
using Limbs = std::array<std::uint64_t, 4>;

// 10^77 is the first power of ten past what 256 bits hold.
constexpr int kWidestDigits = 77;

Limbs FromMagnitude(Uint128 v) {
  return {static_cast<std::uint64_t>(v), static_cast<std::uint64_t>(v >> 64), 0, 0};
}

Uint128 Magnitude(Int128 v) { return v < 0 ? -static_cast<Uint128>(v) : static_cast<Uint128>(v); }

int Compare(const Limbs& a, const Limbs& b) {
  for (int i = 3; i >= 0; --i) {
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  }
  return 0;
}

Limbs Add(const Limbs& a, const Limbs& b) {
  Limbs out{};
  Uint128 carry = 0;
  for (int i = 0; i < 4; ++i) {
    const Uint128 sum = Uint128{a[i]} + b[i] + carry;
    out[i] = static_cast<std::uint64_t>(sum);
    carry = sum >> 64;
  }
  return out;
}

// a - b for a >= b.
Limbs Subtract(const Limbs& a, const Limbs& b) {
  Limbs out{};
  std::uint64_t borrow = 0;
  for (int i = 0; i < 4; ++i) {
    const Uint128 take = Uint128{b[i]} + borrow;
    borrow = Uint128{a[i]} < take ? 1 : 0;
    out[i] = static_cast<std::uint64_t>((Uint128{borrow} << 64) + a[i] - take);
  }
  return out;
}

// The callers keep every product below 10^77, so nothing carries out of the top limb.
Limbs MultiplySmall(const Limbs& a, std::uint64_t m) {
  Limbs out{};
  Uint128 carry = 0;
  for (int i = 0; i < 4; ++i) {
    const Uint128 p = Uint128{a[i]} * m + carry;
    out[i] = static_cast<std::uint64_t>(p);
    carry = p >> 64;
  }
  return out;
}

Limbs Multiply(Uint128 a, Uint128 b) {
  const std::uint64_t x[2] = {static_cast<std::uint64_t>(a), static_cast<std::uint64_t>(a >> 64)};
  Limbs out{};
  for (int i = 0; i < 2; ++i) {
    Limbs row = MultiplySmall(FromMagnitude(b), x[i]);
    if (i == 1) row = {0, row[0], row[1], row[2]};
    out = Add(out, row);
  }
  return out;
}

Limbs TimesPowerOfTen(Limbs a, int n) {
  constexpr std::uint64_t kTenToNineteen = 10000000000000000000ULL;
  for (; n >= 19; n -= 19) a = MultiplySmall(a, kTenToNineteen);
  std::uint64_t rest = 1;
  while (n-- > 0) rest *= 10;
  return MultiplySmall(a, rest);
}

Limbs PowerOfTenLimbs(int n) { return TimesPowerOfTen(FromMagnitude(1), n); }

struct QuotientAndRemainder {
  Limbs quotient{};
  Limbs remainder{};
};

// Bit by bit: the divisor stays below 2^254, so the doubled remainder fits.
QuotientAndRemainder DivideWithRemainder(const Limbs& n, const Limbs& d) {
  QuotientAndRemainder out;
  for (int bit = 255; bit >= 0; --bit) {
    Limbs& r = out.remainder;
    for (int i = 3; i > 0; --i) r[i] = (r[i] << 1) | (r[i - 1] >> 63);
    r[0] = (r[0] << 1) | ((n[bit / 64] >> (bit % 64)) & 1);
    if (Compare(r, d) >= 0) {
      r = Subtract(r, d);
      out.quotient[bit / 64] |= std::uint64_t{1} << (bit % 64);
    }
  }
  return out;
}

// n / d rounded half away from zero, on magnitudes.
Limbs DivideRounded(const Limbs& n, const Limbs& d) {
  const QuotientAndRemainder qr = DivideWithRemainder(n, d);
  if (Compare(Add(qr.remainder, qr.remainder), d) >= 0) return Add(qr.quotient, FromMagnitude(1));
  return qr.quotient;
}

// A signed value of up to 77 digits.
struct Wide {
  Limbs magnitude{};
  bool negative = false;
};

Wide AtScale(const ExactNumber& x, int scale) {
  return {TimesPowerOfTen(FromMagnitude(Magnitude(x.unscaled)), scale - x.scale), x.unscaled < 0};
}

Wide Sum(const Wide& a, const Wide& b) {
  if (a.negative == b.negative) return {Add(a.magnitude, b.magnitude), a.negative};
  if (Compare(a.magnitude, b.magnitude) >= 0) {
    return {Subtract(a.magnitude, b.magnitude), a.negative};
  }
  return {Subtract(b.magnitude, a.magnitude), b.negative};
}

Error Overflow() {
  return ConversionError<msg::kArithmeticOverflowConvertingExpression>("numeric");
}

// `value` (at `scale`) rounded to the result's scale and checked against its precision.
ExactNumber Fit(const Wide& value, int scale, ExactNumber type) {
  Limbs m = value.magnitude;
  if (scale > type.scale) m = DivideRounded(m, PowerOfTenLimbs(scale - type.scale));
  if (Compare(m, PowerOfTenLimbs(type.precision)) >= 0) throw Overflow();
  const Uint128 magnitude = (Uint128{m[1]} << 64) | m[0];
  const auto v = static_cast<Int128>(magnitude);
  type.unscaled = value.negative ? -v : v;
  return type;
}

ExactNumber TypeOf(int precision, int scale) {
  // Past 38 digits the server keeps the whole part and gives up decimal places, though
  // never below six when the whole part needs more than 32 digits.
  if (precision > kMaxDigits) {
    const int whole = precision - scale;
    scale = std::max(std::min(scale, kMaxDigits - whole), std::min(scale, 6));
    precision = kMaxDigits;
  }
  return {0, std::max(precision, 1), scale};
}

}  // namespace

ExactNumber ExactResultType(sqlkit::BinaryOp op, const ExactNumber& a, const ExactNumber& b) {
  const int whole_a = a.precision - a.scale;
  const int whole_b = b.precision - b.scale;
  const int max_scale = std::max(a.scale, b.scale);
  switch (op) {
    case sqlkit::BinaryOp::kAdd:
    case sqlkit::BinaryOp::kSubtract:
      return TypeOf(max_scale + std::max(whole_a, whole_b) + 1, max_scale);
    case sqlkit::BinaryOp::kMultiply:
      return TypeOf(a.precision + b.precision + 1, a.scale + b.scale);
    case sqlkit::BinaryOp::kDivide: {
      const int scale = std::max(6, a.scale + b.precision + 1);
      return TypeOf(whole_a + b.scale + scale, scale);
    }
    default:  // modulo
      return TypeOf(std::min(whole_a, whole_b) + max_scale, max_scale);
  }
}

ExactNumber ExactArithmetic(sqlkit::BinaryOp op, const ExactNumber& a, const ExactNumber& b) {
  const ExactNumber type = ExactResultType(op, a, b);
  const int max_scale = std::max(a.scale, b.scale);
  const bool divides = op == sqlkit::BinaryOp::kDivide || op == sqlkit::BinaryOp::kModulo;
  if (divides && b.unscaled == 0) {
    throw CommandError<msg::kDivideZeroErrorEncountered>();
  }
  switch (op) {
    case sqlkit::BinaryOp::kAdd:
    case sqlkit::BinaryOp::kSubtract: {
      Wide y = AtScale(b, max_scale);
      if (op == sqlkit::BinaryOp::kSubtract) y.negative = !y.negative;
      return Fit(Sum(AtScale(a, max_scale), y), max_scale, type);
    }
    case sqlkit::BinaryOp::kMultiply: {
      const Wide product{Multiply(Magnitude(a.unscaled), Magnitude(b.unscaled)),
                         (a.unscaled < 0) != (b.unscaled < 0)};
      return Fit(product, a.scale + b.scale, type);
    }
    case sqlkit::BinaryOp::kDivide: {
      // a / b at the result's scale is a * 10^(b.scale + scale - a.scale) / b; whichever
      // side the power falls on, both stay within 77 digits or the quotient cannot fit.
      const int shift = b.scale + type.scale - a.scale;
      Limbs numerator = FromMagnitude(Magnitude(a.unscaled));
      Limbs denominator = FromMagnitude(Magnitude(b.unscaled));
      if (shift >= 0) {
        if (a.unscaled != 0 && DigitCount(a.unscaled) + shift > kWidestDigits) throw Overflow();
        numerator = TimesPowerOfTen(numerator, shift);
      } else {
        denominator = TimesPowerOfTen(denominator, -shift);
      }
      const Wide quotient{DivideRounded(numerator, denominator),
                          (a.unscaled < 0) != (b.unscaled < 0)};
      return Fit(quotient, type.scale, type);
    }
    default: {  // modulo: the remainder takes the dividend's sign
      const Wide x = AtScale(a, max_scale);
      const Wide y = AtScale(b, max_scale);
      const Wide remainder{DivideWithRemainder(x.magnitude, y.magnitude).remainder, x.negative};
      return Fit(remainder, max_scale, type);
    }
  }
}

}  // namespace vesk::sqlserver
