#pragma once

// Values a SELECT computes without reading a table: literals, arithmetic on them, and
// the built-in functions and @@variables the server answers for itself. Each value
// comes with the type the server gives it, as a client sees it in the column's metadata.

#include "dataaccess/sqlserver/parse/ast.h"
#include "dataaccess/sqlserver/server/session.h"

namespace vesk::sqlserver {

struct Scalar {
  SqlType type;
  SqlValue value;
};

// Throws vesk::Error with the server's text: a column named where no table is read, a
// division by zero, an overflow, a value that does not convert, an unknown function.
Scalar EvaluateScalar(Session& session, const Expression& expression);

}  // namespace vesk::sqlserver
