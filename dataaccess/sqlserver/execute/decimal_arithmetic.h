#pragma once

// Exact decimal arithmetic as the server does it: the result's precision and scale follow
// from the operands' by the server's rules, at most 38 digits, and the value is computed
// exactly before it is rounded to that scale. A value that does not fit fails with 8115.

#include "dataaccess/sql_kit/operators.h"
#include "dataaccess/sqlserver/values/decimal.h"

namespace vesk::sqlserver {

// unscaled / 10^scale, of at most `precision` digits.
struct ExactNumber {
  Int128 unscaled = 0;
  int precision = 1;
  int scale = 0;
};

// The precision and scale of `a op b`; `unscaled` is left 0.
ExactNumber ExactResultType(sqlkit::BinaryOp op, const ExactNumber& a, const ExactNumber& b);

// `a op b` at the type ExactResultType gives, rounded half away from zero. Throws the
// server's 8134 for a zero divisor and 8115 when the result needs more digits.
ExactNumber ExactArithmetic(sqlkit::BinaryOp op, const ExactNumber& a, const ExactNumber& b);

}  // namespace vesk::sqlserver
