#pragma once

#include <vector>

#include "dataaccess/sqlserver/session.h"
#include "dataaccess/sqlserver/sql/ast.h"

namespace vesk::sqlserver {

// Runs one statement on the session, bounded by its command timeout; a SELECT appends
// its rows to `results`.
void RunStatement(Session& session, const Statement& statement, std::vector<ResultSet>& results);

}  // namespace vesk::sqlserver
