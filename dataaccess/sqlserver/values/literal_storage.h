#pragma once

// The conversions of a literal that an INSERT of many rows makes for almost every value
// (numbers into number columns, text into text columns, dates in their usual forms), done
// without the general conversion's intermediate form.

#include "dataaccess/sqlserver/values/types.h"
#include "dataaccess/sqlserver/values/value.h"

namespace vesk::sqlserver {

// The literal's stored form in `out` and true; false, with `out` untouched, for anything
// the general conversion must see (every value that fails to convert among them, so that
// its message is the general one).
bool QuickLiteralStorage(const Literal& literal, const SqlType& type, SqlValue& out);

// True when a column of `type` stores the literal's own text unchanged, so that it can be
// bound as it is.
bool StoresLiteralText(const Literal& literal, const SqlType& type);

}  // namespace vesk::sqlserver
