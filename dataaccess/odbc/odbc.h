#pragma once

#include <memory>

#include "dataaccess/ado.h"
#include "dataaccess/odbc/settings.h"

namespace vesk::odbc {

// A new, closed connection that reaches SQL Server through the ODBC driver standing for
// its string's provider.
std::unique_ptr<ado::Connection> CreateConnection(const OdbcSettings& settings);

}  // namespace vesk::odbc
