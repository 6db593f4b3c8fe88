#pragma once

#include <string_view>

namespace vesk::routes {

// The engine's own tables: the name begins with "MSys", letter case included. A name
// shorter than the prefix never matches.
inline bool IsSystemTableName(std::string_view name) { return name.starts_with("MSys"); }

}  // namespace vesk::routes
