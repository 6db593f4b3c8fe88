#pragma once

// SQL functions the translated statements call:
//   jet_cast(value, from, to, size)  converts a value between Jet types (BaseType numbers
//                                    and the target's size) as convert.h says;
//   jet_like(text, pattern)          Jet's LIKE: * any run, ? one character, # one digit,
//                                    [abc] [a-z] [!abc] one of (or none of) a set;
//                                    letter case ignored.
// A failure keeps the engine's own Error in `FunctionErrors`, so that the statement fails
// with the conversion's number and text rather than SQLite's generic one.

#include <sqlite3.h>

#include <optional>
#include <string_view>

#include "platform/error.h"

namespace vesk::jet {

struct FunctionErrors {
  std::optional<Error> pending;
};

void RegisterFunctions(sqlite3* db, FunctionErrors* errors);

// Jet's LIKE on UTF-8 text.
bool JetLike(std::string_view text, std::string_view pattern);

}  // namespace vesk::jet
