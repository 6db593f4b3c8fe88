#pragma once

// The row copy's direct path: a value as another SQLite engine stores it
// (dataaccess/stored_value.h) goes into a column's slot as it is, for the pairs of stored
// form and column type where that is exactly what AssignStorage makes of the Variant the
// source engine would read. Everything else, and every value outside what a pair covers,
// takes the Variant path, which converts it or fails with the server's error.

#include <cstddef>
#include <cstdint>

#include "dataaccess/sqlserver/values/types.h"
#include "dataaccess/sqlserver/values/value.h"
#include "dataaccess/stored_value.h"

namespace vesk::sqlserver {

struct StoredPlan {
  enum class Way : std::uint8_t {
    kNone,      // the Variant path
    kInteger,   // an integer in [low, high], as it is
    kBit,       // an integer in [low, high], as 0 or 1
    kReal,      // a finite real, as it is
    kFloat,     // a real within float's range, rounded to float
    kDateTime,  // a date text within datetime's range (date_range.h), as it is
    kText,      // a text of at most `limit` characters, as it is
    kBinary,    // a blob of at most `limit` bytes, as it is
  };
  Way way = Way::kNone;
  std::int64_t low = 0, high = 0;
  std::size_t limit = 0;
};

// Decided once per pair of source field and column: the plan depends on nothing else.
StoredPlan PlanStored(StoredForm form, const SqlType& type);

// Writes the value into `slot` as the plan says and returns true; returns false, with
// `slot` untouched, for a value the plan does not cover. A Null is taken by every plan.
bool AssignStored(const StoredPlan& plan, sqlite3_value* value, SqlValue& slot);

}  // namespace vesk::sqlserver
