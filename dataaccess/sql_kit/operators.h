#pragma once

// The binary operators of both SQL dialects, with one table of how tightly each binds.
// A parser climbs the table instead of keeping one function per level.

#include <string_view>

namespace vesk::sqlkit {

enum class BinaryOp {
  kOr,
  kAnd,
  kEqual,
  kNotEqual,
  kLess,
  kLessEqual,
  kGreater,
  kGreaterEqual,
  kConcatenate,  // Jet's &
  kAdd,
  kSubtract,
  kMod,            // Jet's MOD, looser than its \ and * /
  kIntegerDivide,  // Jet's backslash
  kMultiply,
  kDivide,
  kModulo,  // T-SQL's %, as tight as * and /
};

struct OperatorInfo {
  BinaryOp op;
  std::string_view spelling;  // as both dialects write it, keywords in capitals
  int precedence;             // higher binds tighter
};

inline constexpr OperatorInfo kOperators[] = {
    {BinaryOp::kOr, "OR", 1},
    {BinaryOp::kAnd, "AND", 2},
    {BinaryOp::kEqual, "=", 4},
    {BinaryOp::kNotEqual, "<>", 4},
    {BinaryOp::kLess, "<", 4},
    {BinaryOp::kLessEqual, "<=", 4},
    {BinaryOp::kGreater, ">", 4},
    {BinaryOp::kGreaterEqual, ">=", 4},
    {BinaryOp::kConcatenate, "&", 5},
    {BinaryOp::kAdd, "+", 6},
    {BinaryOp::kSubtract, "-", 6},
    {BinaryOp::kMod, "MOD", 7},
    {BinaryOp::kIntegerDivide, "\\", 8},
    {BinaryOp::kMultiply, "*", 9},
    {BinaryOp::kDivide, "/", 9},
    {BinaryOp::kModulo, "%", 9},
};

// NOT binds between the comparisons and AND.
inline constexpr int kNotPrecedence = 3;

constexpr const OperatorInfo& Info(BinaryOp op) {
  for (const OperatorInfo& info : kOperators) {
    if (info.op == op) return info;
  }
  return kOperators[0];
}

constexpr int Precedence(BinaryOp op) { return Info(op).precedence; }
constexpr std::string_view Spelling(BinaryOp op) { return Info(op).spelling; }

}  // namespace vesk::sqlkit
