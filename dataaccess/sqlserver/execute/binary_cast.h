#pragma once

// An explicit conversion between text and binary: style 0 takes the bytes of the text in
// its type's code page (Windows-1252 for char data, UTF-16LE for the n-types) or reads
// bytes as such text; styles 1 and 2 write and read the bytes as hexadecimal digits, with
// and without 0x. An assignment makes no such conversion: it refuses text for binary.

#include <cstdint>
#include <optional>

#include "dataaccess/sqlserver/execute/scalar.h"

namespace vesk::sqlserver {

// The converted value before it is cut to the target's length; nullopt when `value` and
// `to` are not text and binary. Throws 281 for another style, 8114 for digits that do
// not read.
std::optional<SqlValue> TextBinaryCast(const Scalar& value, const SqlType& to,
                                       std::optional<std::int64_t> style);

}  // namespace vesk::sqlserver
