#pragma once

// The server's clock to the second: when a database was made, as the stand-in holds a
// datetime ("YYYY-MM-DD HH:MM:SS", local time). GETDATE() reads the clock to its ticks
// (execute/date_functions.h).

#include <string>

namespace vesk::sqlserver {

std::string LocalDateTimeNow();

}  // namespace vesk::sqlserver
