#pragma once

// The server's own stored procedures that a batch may EXEC.

#include <vector>

#include "dataaccess/sqlserver/parse/ast.h"
#include "dataaccess/sqlserver/server/session.h"

namespace vesk::sqlserver {

// Appends the procedure's result sets to `results`; an unknown procedure fails as the
// server's "Could not find stored procedure".
void RunProcedure(Session& session, const ExecuteStatement& statement,
                  std::vector<ResultSet>& results);

}  // namespace vesk::sqlserver
