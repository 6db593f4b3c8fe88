#pragma once

// A result set read from an ODBC statement as the in-process instance holds it: each
// column's server type and each value in its held form, so that veskdb prints a value
// fetched over TDS exactly as it prints the same value read in-process.

#include <sql.h>

#include "dataaccess/sqlserver/server/session.h"

namespace vesk::veskdb {

// Reads the statement's current result set to its end. Throws vesk::Error when the
// driver fails.
sqlserver::ResultSet ReadResultSet(SQLHSTMT stmt);

}  // namespace vesk::veskdb
