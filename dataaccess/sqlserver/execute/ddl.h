#pragma once

// CREATE and DROP of tables and views.

#include "dataaccess/sqlserver/parse/ast.h"
#include "dataaccess/sqlserver/server/session.h"

namespace vesk::sqlserver {

void RunCreateTable(Session& session, const CreateTableStatement& statement);
void RunCreateView(Session& session, const CreateViewStatement& statement);
void RunDrop(Session& session, const DropStatement& statement);

}  // namespace vesk::sqlserver
