/*
 * Applies one operator to two typed values and derives the result's type from theirs. Arithmetic
 * settles the cases in a fixed order: two texts are joined, text beside a number is converted and
 * sent round again, and a NULL ends the work with only a type. What remains goes down the float,
 * decimal or integer path, chosen by the operand of higher rank. Negate uses the same decimal and
 * integer helpers, so its results are stored and checked alike.
 */
#include "dataaccess/sqlserver/execute/scalar_arithmetic.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "dataaccess/sqlserver/errors.h"
#include "dataaccess/sqlserver/execute/decimal_arithmetic.h"
#include "dataaccess/sqlserver/values/text_util.h"

namespace vesk::sqlserver {

namespace {

// Wide enough for the sum, difference or product of two 64-bit integers, so the result can be
// computed first and checked for range afterwards.
__extension__ typedef __int128 Wide;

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
  return CommandError<msg::kDataTypesAreIncompatibleOperator>(a.Name(), b.Name(), OperatorName(op));
}

Error Overflow(const SqlType& type) {
  return ConversionError<msg::kArithmeticOverflowConvertingExpression>(
      type.IsExactDecimal() ? "numeric" : type.Name());
}

Error DivideByZero() { return CommandError<msg::kDivideZeroErrorEncountered>(); }

bool IsNumber(const SqlType& t) {
  return t.IsInteger() || t.IsExactDecimal() || t.id == TypeId::kFloat;
}

// The server's precedence among the types arithmetic meets: the higher converts the lower.
int Rank(const SqlType& t) {
  // Arithmetic compares ranks only once both operands are known to be numbers, so the 0 below
  // never competes there.
  if (t.id == TypeId::kFloat) return 4;
  if (t.IsExactDecimal()) return 3;
  if (t.id == TypeId::kBigInt) return 2;
  if (t.IsInteger()) return 1;
  return 0;
}

// The precision an operand brings to decimal arithmetic: an integer type's own digits.
ExactNumber AsExact(const Scalar& s) {
  if (const auto* digits = std::get_if<Bytes>(&s.value)) {  // a decimal wider than 18 digits
    const std::optional<Decimal> d = ParseDecimal(
        std::string_view(reinterpret_cast<const char*>(digits->data()), digits->size()));
    // Rescaling makes the unscaled number count units of the type's own scale: with scale 2, a
    // text of 1.5 becomes 150.
    const std::optional<Int128> v =
        d ? Rescale(*d, s.type.scale, Rounding::kHalfAwayFromZero) : std::nullopt;
    if (!v) throw CommandError<msg::kDecimalValueHeldDatabaseDamaged>();
    return {*v, s.type.precision, s.type.scale};
  }
  // The value must not be NULL, or std::get throws; Arithmetic and Negate both return on NULL
  // before they come here.
  const auto v = std::get<std::int64_t>(s.value);
  if (s.type.IsExactDecimal()) return {v, s.type.precision, s.type.scale};
  // An integer; an expression of no declared type is an int.
  const int digits = s.type.Facts().precision;
  return {v, digits != 0 ? digits : FactsOf(TypeId::kInt).precision, 0};
}

double AsDouble(const Scalar& s) {
  if (const auto* d = std::get_if<double>(&s.value)) return *d;
  if (const auto* digits = std::get_if<Bytes>(&s.value)) {  // a decimal wider than 18 digits
    return std::strtod(std::string(digits->begin(), digits->end()).c_str(), nullptr);
  }
  const ExactNumber e = AsExact(s);
  // A numeric(3,2) of 1.25 is held as 125 with scale 2, and 125 / 10^2 restores it.
  return static_cast<double>(e.unscaled) / std::pow(10.0, e.scale);
}

// A decimal held as the column of its type would hold it.
Scalar ExactScalar(const ExactNumber& e) {
  const SqlType type{TypeId::kNumeric, 0, e.precision, e.scale};
  if (type.DecimalAsText()) {
    const std::string text = DecimalText(e.unscaled, e.scale);
    return {type, Bytes(text.begin(), text.end())};
  }
  // Only a decimal not kept as text gets here; 18 digits fit a 64-bit integer, so the cast loses
  // nothing.
  return {type, static_cast<std::int64_t>(e.unscaled)};
}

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
      // In 64 bits the smallest bigint divided by -1 would overflow; here it yields 2^63, which
      // the range check below rejects.
      r = Wide{a} / b;  // truncated toward zero, as the server divides integers
      break;
    default:
      if (b == 0) throw DivideByZero();
      // The remainder takes the sign of the dividend: -7 % 3 is -1.
      r = Wide{a} % b;
      break;
  }
  // The result type sets the range, and an int result is not promoted: 2147483647 + 1 throws
  // although it would fit a bigint.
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
      // Tested before dividing, since the infinity or NaN that a zero divisor gives would
      // otherwise be reported as an overflow.
      if (b == 0) throw DivideByZero();
      r = a / b;
      break;
    default:
      throw Incompatible(op, type, type);
  }
  // Catches results beyond a double's range, such as 1e308 * 10.
  if (!std::isfinite(r)) throw Overflow(type);
  return {type, r};
}

Scalar Concatenate(const Scalar& a, const Scalar& b) {
  const bool national = a.type.IsNational() || b.type.IsNational();
  const int limit = national ? 4000 : 8000;
  SqlType type{national ? TypeId::kNVarChar : TypeId::kVarChar};
  const bool max = a.type.length == SqlType::kMaxLength || b.type.length == SqlType::kMaxLength;
  const int length = a.type.length + b.type.length;
  // Lengths add up until they pass the limit: varchar(10) + nvarchar(20) is nvarchar(30), but
  // nvarchar(3000) + nvarchar(2000) becomes the max type. The max marker is tested on its own
  // because it is not a real length to add.
  type.length = max || length > limit ? SqlType::kMaxLength : std::max(length, 1);
  // The type is settled before this test, so a NULL result carries the same type as a joined one.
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
    const Scalar converted{number.type, ConvertStorage(text.value, text.type, number.type)};
    // Operands keep their sides, which subtraction and division depend on: '10' - 3 is 10 - 3. The
    // converted side now has a number's type, so the second call cannot come back to this branch.
    return left_text ? Arithmetic(op, converted, right) : Arithmetic(op, left, converted);
  }
  if (!IsNumber(left.type) || !IsNumber(right.type)) {
    // Dates get an error of their own; other types that are not numbers are reported as
    // incompatible.
    if (left.type.IsDateTime() || right.type.IsDateTime()) {
      throw CommandError<msg::kServerDoesNotComputeDateTime>();
    }
    throw Incompatible(op, left.type, right.type);
  }
  // On a tie the left operand wins. For two decimals that matters only when one is NULL, as
  // ExactArithmetic otherwise derives the precision and scale.
  const Scalar& wider = Rank(left.type) >= Rank(right.type) ? left : right;
  if (IsNull(left.value) || IsNull(right.value)) {
    SqlType type = wider.type;
    // Mirrors the integer path below, so a column has the same type whether or not its value is
    // NULL.
    if (type.IsInteger() && type.id != TypeId::kBigInt) type = SqlType{TypeId::kInt};
    return {type, {}};
  }
  if (wider.type.id == TypeId::kFloat) {
    return FloatArithmetic(op, AsDouble(left), AsDouble(right));
  }
  if (wider.type.IsExactDecimal()) {
    return ExactScalar(ExactArithmetic(op, AsExact(left), AsExact(right)));
  }
  // Types smaller than int are computed as int: a tinyint 200 plus a tinyint 100 is an int 300.
  const SqlType type{wider.type.id == TypeId::kBigInt ? TypeId::kBigInt : TypeId::kInt};
  return IntegerArithmetic(op, type, std::get<std::int64_t>(left.value),
                           std::get<std::int64_t>(right.value));
}

Scalar Negate(const Scalar& operand) {
  const SqlType& type = operand.type;
  if (!IsNumber(type)) {
    throw CommandError<msg::kOperandDataTypeInvalidMinusOperator>(type.Name());
  }
  if (IsNull(operand.value)) return operand;
  if (const auto* d = std::get_if<double>(&operand.value)) return {type, -*d};
  if (type.IsExactDecimal()) {
    ExactNumber e = AsExact(operand);
    e.unscaled = -e.unscaled;  // a decimal's digits fit either way round
    return ExactScalar(e);
  }
  const auto v = std::get<std::int64_t>(operand.value);
  // Subtracting from zero brings in the range check: negating the int -2147483648 gives
  // 2147483648, which throws as an overflow.
  return IntegerArithmetic(sqlkit::BinaryOp::kSubtract, type, 0, v);
}

}  // namespace vesk::sqlserver
