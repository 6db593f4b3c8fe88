#pragma once

// T-SQL arithmetic on two typed values: int and bigint checked for overflow, decimal
// exact with the server's result precision and scale, float, and + joining text.

#include "dataaccess/sql_kit/operators.h"
#include "dataaccess/sqlserver/execute/scalar.h"

namespace vesk::sqlserver {

Scalar Arithmetic(sqlkit::BinaryOp op, const Scalar& left, const Scalar& right);
Scalar Negate(const Scalar& operand);

}  // namespace vesk::sqlserver
