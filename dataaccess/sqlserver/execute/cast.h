#pragma once

// CAST and CONVERT: an explicit conversion, which cuts a text or binary value to the
// target's length where an assignment would refuse it, and CONVERT's style numbers for
// dates written as text and read from it.

#include <optional>

#include "dataaccess/sqlserver/execute/scalar.h"

namespace vesk::sqlserver {

// Throws the server's error for a value that does not convert or a style that the
// stand-in does not know (281).
Scalar CastScalar(const Scalar& value, const SqlType& to, std::optional<std::int64_t> style);

}  // namespace vesk::sqlserver
