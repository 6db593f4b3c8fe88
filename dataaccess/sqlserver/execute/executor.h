#pragma once

#include <vector>

#include "dataaccess/sqlserver/execute/result_sink.h"
#include "dataaccess/sqlserver/parse/ast.h"
#include "dataaccess/sqlserver/server/session.h"

namespace vesk::sqlserver {

// Runs one statement on the session, bounded by its command timeout; a SELECT appends
// its rows to `results`, or hands them to `sink` one at a time when there is one and it
// takes them so.
void RunStatement(Session& session, const Statement& statement, std::vector<ResultSet>& results,
                  ResultSink* sink = nullptr);

}  // namespace vesk::sqlserver
