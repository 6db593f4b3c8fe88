/*
 * Applies +, -, *, / and % to two typed values, and unary minus to one, giving back a value with
 * its result type. Arithmetic is the dispatcher: two texts are joined, a text beside a number is
 * converted and sent round again, a null gives a typed null, and otherwise the higher-ranked
 * operand picks float, exact decimal or integer computation. Decimals travel as a scaled 64-bit
 * integer plus precision and scale. Decimal and integer results are worked out in 128 bits and
 * checked against the result type before they are narrowed back. The functions share no state, and
 * failures leave as thrown errors.
 */
#include "dataaccess/sqlserver/sql/scalar_arithmetic.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "dataaccess/sqlserver/errors.h"
#include "dataaccess/sqlserver/text_util.h"

namespace vesk::sqlserver {

namespace {

// Wide enough for the product of any two 64-bit values, so the routines below can compute first
// and check the range afterwards.
__extension__ typedef __int128 Wide;

// The widest decimal the stand-in computes with: it holds one in a 64-bit integer.
constexpr int kMaxPrecision = 18;

std::string_view OperatorName(sqlkit::BinaryOp op) {
  switch (op) {
    case sqlkit::BinaryOp::kAdd:
      return "add";
    case sqlkit::BinaryOp::kSubtract:
      return "subtract";
    case sqlkit::BinaryOp::kMultiply:
      return "multiply";
    case sqlkit::BinaryOp::kDivide:
      return "divide";
    default:
      return "modulo";
  }
}

Error Incompatible(sqlkit::BinaryOp op, const SqlType& a, const SqlType& b) {
  return CommandError(
      402, fmt::format("The data types {} and {} are incompatible in the {} operator.", a.Name(),
                       b.Name(), OperatorName(op)));
}

Error Overflow(const SqlType& type) {
  return ConversionError(
      fmt::format("Arithmetic overflow error converting expression to data "
                  "type {}.",
                  type.IsExactDecimal() ? "numeric" : type.Name()));
}

Error DivideByZero() { return CommandError(8134, "Divide by zero error encountered."); }

bool IsNumber(const SqlType& t) {
  return t.IsInteger() || t.IsExactDecimal() || t.id == TypeId::kFloat;
}

// The server's precedence among the types arithmetic meets: the higher converts the lower.
int Rank(const SqlType& t) {
  if (t.id == TypeId::kFloat) return 4;
  if (t.IsExactDecimal()) return 3;
  if (t.id == TypeId::kBigInt) return 2;
  if (t.IsInteger()) return 1;
  return 0;
}

// A zero or negative `n` gives 1, so callers pick the direction of a shift themselves. 10^38 is
// the largest power that fits.
Wide Pow10(int n) {
  Wide p = 1;
  while (n-- > 0) p *= 10;
  return p;
}

// `value` at `from` decimal places, rounded half away from zero to `to` places.
Wide Rescale(Wide value, int from, int to) {
  if (to >= from) return value * Pow10(to - from);
  const Wide d = Pow10(from - to);
  // C++ division truncates toward zero and the remainder keeps the dividend's sign, hence a test
  // for each sign below. 125 from 2 places to 1: q = 12, r = 5, 5 * 2 >= 10, so 13; -125 gives -13
  // the same way.
  const Wide q = value / d;
  const Wide r = value % d;
  if (r * 2 >= d) return q + 1;
  if (r * 2 <= -d) return q - 1;
  return q;
}

// Decimal digits that any value of 128 bits holds.
constexpr int kWideDigits = 37;

// Zero counts as one digit.
int Digits(Wide v) {
  int n = 1;
  for (v = v < 0 ? -v : v; v >= 10; v /= 10) ++n;
  return n;
}

// A decimal as an unscaled integer: 12.34 is value 1234, precision 4, scale 2.
struct Exact {
  Wide value = 0;
  int precision = 0;
  int scale = 0;
};

// Needs a value held as a 64-bit integer: nulls, floats and decimals kept as text must be sorted
// out by the caller first, or std::get throws.
Exact AsExact(const Scalar& s) {
  const auto v = std::get<std::int64_t>(s.value);
  if (s.type.IsExactDecimal()) return {v, s.type.precision, s.type.scale};
  // An integer takes part with the digits its type may need, not those it has: int 5 plus
  // numeric(5,2) is typed as numeric(10,0) plus numeric(5,2), giving numeric(13,2).
  return {v, s.type.id == TypeId::kBigInt ? 19 : 10, 0};
}

double AsDouble(const Scalar& s) {
  if (const auto* d = std::get_if<double>(&s.value)) return *d;
  if (const auto* digits = std::get_if<Bytes>(&s.value)) {  // a decimal wider than 18 digits
    // strtod needs a terminated string, which the byte vector is not, so the digits are copied
    // first.
    return std::strtod(std::string(digits->begin(), digits->end()).c_str(), nullptr);
  }
  const Exact e = AsExact(s);
  return static_cast<double>(e.value) / std::pow(10.0, e.scale);
}

// The result type of decimal arithmetic as the server derives it, brought within the
// precision the stand-in holds by giving up decimal places first, down to six.
SqlType DecimalResult(int precision, int scale) {
  // Precision 21, scale 10 has 11 whole digits, which leaves 7 places: numeric(18,7). With 30
  // whole digits the scale stops at 6 (or stays lower if it began lower), and a value too large
  // for what remains is caught by the limit check in ExactArithmetic.
  if (precision > kMaxPrecision) {
    const int whole = precision - scale;
    scale = std::max(std::min(scale, kMaxPrecision - whole), std::min(scale, 6));
    precision = kMaxPrecision;
  }
  return SqlType{TypeId::kNumeric, 0, std::max(precision, 1), scale};
}

// Each case sets the result type, a raw integer and the scale that integer is in; the shared tail
// rounds it to the type's scale and checks its size. Division rounds on its own because it already
// works at the final scale.
Scalar ExactArithmetic(sqlkit::BinaryOp op, const Exact& a, const Exact& b) {
  const int whole = std::max(a.precision - a.scale, b.precision - b.scale);
  const int max_scale = std::max(a.scale, b.scale);
  SqlType type;
  Wide raw = 0;
  int raw_scale = 0;
  switch (op) {
    case sqlkit::BinaryOp::kAdd:
    case sqlkit::BinaryOp::kSubtract: {
      // The extra digit is for a carry. 1.25 as numeric(5,2) plus 2.5 as numeric(4,1) becomes 125
      // + 250 = 375 in numeric(6,2).
      type = DecimalResult(max_scale + whole + 1, max_scale);
      const Wide x = Rescale(a.value, a.scale, max_scale);
      const Wide y = Rescale(b.value, b.scale, max_scale);
      raw = op == sqlkit::BinaryOp::kAdd ? x + y : x - y;
      raw_scale = max_scale;
      break;
    }
    case sqlkit::BinaryOp::kMultiply:
      type = DecimalResult(a.precision + b.precision + 1, a.scale + b.scale);
      // Scales add up under multiplication, so the operands need no aligning: 1.5 * 0.25 is 15 *
      // 25 = 375 at scale 3.
      raw = a.value * b.value;
      raw_scale = a.scale + b.scale;
      break;
    case sqlkit::BinaryOp::kDivide: {
      if (b.value == 0) throw DivideByZero();
      // 1.00 as numeric(3,2) over 3 as numeric(1,0): scale is max(6, 2 + 1 + 1) = 6, the type is
      // numeric(7,6), shift is 4, and 1000000 / 3 = 333333 reads as 0.333333.
      const int scale = std::max(6, a.scale + b.precision + 1);
      type = DecimalResult(a.precision - a.scale + b.scale + scale, scale);
      // a / b at the result's scale: a * 10^(b.scale + scale) / (b * 10^a.scale), with
      // the factors kept small enough for 128 bits (both values are below 10^19).
      const int shift = b.scale + type.scale - a.scale;
      if (shift > 0 && Digits(a.value) + shift > kWideDigits) {
        // Only a quotient far too large for the result type gets here: a long double
        // tells how large without overflowing 128 bits.
        const long double q = static_cast<long double>(a.value) * std::pow(10.0L, shift) /
                              static_cast<long double>(b.value);
        // More than 37 digits means a numerator of at least 10^37; over a divisor below 10^19 that
        // leaves a quotient above 10^18, past the limit even at precision 18.
        if (std::fabs(q) >= static_cast<long double>(Pow10(type.precision))) throw Overflow(type);
      }
      Wide numerator = a.value;
      Wide denominator = b.value;
      if (shift >= 0) {
        numerator *= Pow10(shift);
      } else {
        // Pow10 would return 1 for a negative count, so the factor moves to the divisor instead.
        denominator *= Pow10(-shift);
      }
      Wide q = numerator / denominator;
      const Wide r = numerator % denominator;
      const Wide twice = r * 2;
      // The sign comes from the operands because a truncated quotient of 0 has lost it: -2 / 3
      // gives q = 0, r = -2, and rounding must reach -1.
      const bool negative = (numerator < 0) != (denominator < 0);
      const Wide abs_twice = twice < 0 ? -twice : twice;
      const Wide abs_den = denominator < 0 ? -denominator : denominator;
      if (abs_twice >= abs_den) q += negative ? -1 : 1;
      raw = q;
      raw_scale = type.scale;
      break;
    }
    default: {  // modulo
      if (b.value == 0) throw DivideByZero();
      type = DecimalResult(max_scale + whole, max_scale);
      // With both sides at the same scale the integer remainder is the decimal one: 5.5 % 2 is 55
      // % 20 = 15, or 1.5. The sign follows the left operand.
      raw = Rescale(a.value, a.scale, max_scale) % Rescale(b.value, b.scale, max_scale);
      raw_scale = max_scale;
      break;
    }
  }
  // Checked after rounding, since rounding can add a digit. A precision of at most 18 also
  // guarantees that the cast to 64 bits loses nothing.
  const Wide value = Rescale(raw, raw_scale, type.scale);
  const Wide limit = Pow10(type.precision);
  if (value >= limit || value <= -limit) throw Overflow(type);
  return {type, static_cast<std::int64_t>(value)};
}

// `type` is both the result type and the range to check: 64 bits for bigint, 32 for anything else.
// In 128 bits even the smallest bigint divided by -1 has a defined result, which the range check
// then turns into an overflow error.
Scalar IntegerArithmetic(sqlkit::BinaryOp op, const SqlType& type, std::int64_t a, std::int64_t b) {
  Wide r = 0;
  switch (op) {
    case sqlkit::BinaryOp::kAdd:
      r = Wide{a} + b;
      break;
    case sqlkit::BinaryOp::kSubtract:
      r = Wide{a} - b;
      break;
    case sqlkit::BinaryOp::kMultiply:
      r = Wide{a} * b;
      break;
    case sqlkit::BinaryOp::kDivide:
      if (b == 0) throw DivideByZero();
      r = Wide{a} / b;  // truncated toward zero, as the server divides integers
      break;
    default:
      if (b == 0) throw DivideByZero();
      r = Wide{a} % b;
      break;
  }
  const bool big = type.id == TypeId::kBigInt;
  const Wide lo =
      big ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int32_t>::min();
  const Wide hi =
      big ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int32_t>::max();
  if (r < lo || r > hi) throw Overflow(type);
  return {type, static_cast<std::int64_t>(r)};
}

Scalar FloatArithmetic(sqlkit::BinaryOp op, double a, double b) {
  const SqlType type{TypeId::kFloat};
  double r = 0;
  switch (op) {
    case sqlkit::BinaryOp::kAdd:
      r = a + b;
      break;
    case sqlkit::BinaryOp::kSubtract:
      r = a - b;
      break;
    case sqlkit::BinaryOp::kMultiply:
      r = a * b;
      break;
    case sqlkit::BinaryOp::kDivide:
      if (b == 0) throw DivideByZero();
      r = a / b;
      break;
    default:
      // Modulo has no float form here, so a float on either side of % ends in this error.
      throw Incompatible(op, type, type);
  }
  // Infinity or NaN must not leave as a value: 1e308 * 10 is reported as an overflow.
  if (!std::isfinite(r)) throw Overflow(type);
  return {type, r};
}

Scalar Concatenate(const Scalar& a, const Scalar& b) {
  const bool national = a.type.IsNational() || b.type.IsNational();
  const int limit = national ? 4000 : 8000;
  SqlType type{national ? TypeId::kNVarChar : TypeId::kVarChar};
  const bool max = a.type.length == SqlType::kMaxLength || b.type.length == SqlType::kMaxLength;
  const int length = a.type.length + b.type.length;
  // varchar(10) + nvarchar(20) is nvarchar(30); nvarchar(3000) + nvarchar(2000) passes 4000 and
  // becomes the max type. The type is settled before the null test so that a null result carries
  // it too.
  type.length = max || length > limit ? SqlType::kMaxLength : std::max(length, 1);
  if (IsNull(a.value) || IsNull(b.value)) return {type, {}};
  return {type, std::get<std::string>(a.value) + std::get<std::string>(b.value)};
}

}  // namespace

Scalar Arithmetic(sqlkit::BinaryOp op, const Scalar& left, const Scalar& right) {
  const bool left_text = left.type.IsCharacter();
  const bool right_text = right.type.IsCharacter();
  if (left_text && right_text) {
    if (op != sqlkit::BinaryOp::kAdd) throw Incompatible(op, left.type, right.type);
    return Concatenate(left, right);
  }
  // Text meets a number: the text converts to the number's type, as the server does.
  if ((left_text && IsNumber(right.type)) || (right_text && IsNumber(left.type))) {
    const Scalar& text = left_text ? left : right;
    const Scalar& number = left_text ? right : left;
    // '10' - 3 converts '10' to int and computes 10 - 3. The second call has numbers on both
    // sides, so it does not come back here, and the operands keep their order because - / and %
    // depend on it.
    const Scalar converted{number.type, ConvertStorage(text.value, text.type, number.type)};
    return left_text ? Arithmetic(op, converted, right) : Arithmetic(op, left, converted);
  }
  if (!IsNumber(left.type) || !IsNumber(right.type)) {
    if (left.type.IsDateTime() || right.type.IsDateTime()) {
      throw CommandError("This server does not compute with date and time values.");
    }
    throw Incompatible(op, left.type, right.type);
  }
  // On equal rank the left operand stands for both; this matters for the type of a null result, as
  // ExactArithmetic derives its own.
  const Scalar& wider = Rank(left.type) >= Rank(right.type) ? left : right;
  // Null is settled before any computation, so NULL / 0 is null and not a division error, and the
  // std::get calls below find a value.
  if (IsNull(left.value) || IsNull(right.value)) {
    SqlType type = wider.type;
    if (type.IsInteger() && type.id != TypeId::kBigInt) type = SqlType{TypeId::kInt};
    return {type, {}};
  }
  if (wider.type.id == TypeId::kFloat) {
    return FloatArithmetic(op, AsDouble(left), AsDouble(right));
  }
  if (wider.type.IsExactDecimal()) {
    // A decimal held as text has no 64-bit form for AsExact to read. Beside a float it was already
    // handled above through AsDouble.
    if (wider.type.DecimalAsText() || (left.type.IsExactDecimal() && left.type.DecimalAsText()) ||
        (right.type.IsExactDecimal() && right.type.DecimalAsText())) {
      throw Overflow(wider.type);
    }
    return ExactArithmetic(op, AsExact(left), AsExact(right));
  }
  // Integer types smaller than int compute as int, so the sum of two small values is not held to
  // the small type's range.
  const SqlType type{wider.type.id == TypeId::kBigInt ? TypeId::kBigInt : TypeId::kInt};
  return IntegerArithmetic(op, type, std::get<std::int64_t>(left.value),
                           std::get<std::int64_t>(right.value));
}

Scalar Negate(const Scalar& operand) {
  const SqlType& type = operand.type;
  if (!IsNumber(type)) {
    throw CommandError(
        8117, fmt::format("Operand data type {} is invalid for minus operator.", type.Name()));
  }
  if (IsNull(operand.value)) return operand;
  if (const auto* d = std::get_if<double>(&operand.value)) return {type, -*d};
  if (type.DecimalAsText()) throw Overflow(type);
  const auto v = std::get<std::int64_t>(operand.value);
  // Subtracting from zero reuses the range check: negating the int -2147483648 gives 2147483648,
  // which is an overflow.
  if (type.IsInteger()) return IntegerArithmetic(sqlkit::BinaryOp::kSubtract, type, 0, v);
  return {type, -v};  // a decimal's digits fit either way round
}

}  // namespace vesk::sqlserver
