#pragma once

#include <memory>

#include "dataaccess/ado.h"

namespace vesk::app {

// A new, closed SQL Server connection of the kind the settings choose: VESK_SQL_ACCESS=odbc
// reaches a real server through its ODBC driver; the in-process stand-in otherwise.
std::unique_ptr<ado::Connection> NewRunConnection();

// Whether the settings choose ODBC. A setting of neither kind answers false here: the run
// fails at its first connection, with the record.
bool RunConnectsThroughOdbc();

}  // namespace vesk::app
