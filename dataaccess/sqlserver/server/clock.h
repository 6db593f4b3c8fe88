#pragma once

// The server's clock: what GETDATE() answers and when a database was made, as the
// stand-in holds a datetime ("YYYY-MM-DD HH:MM:SS", local time).

#include <string>

namespace vesk::sqlserver {

std::string LocalDateTimeNow();

}  // namespace vesk::sqlserver
