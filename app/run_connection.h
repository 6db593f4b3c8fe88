#pragma once

#include <memory>

#include "dataaccess/ado.h"

namespace vesk::app {

// A new, closed SQL Server connection of the kind the settings choose: VESK_SQL_ACCESS=odbc
// reaches a real server through its ODBC driver; the in-process stand-in otherwise.
std::unique_ptr<ado::Connection> NewRunConnection();

}  // namespace vesk::app
