#pragma once

// INSERT, UPDATE, DELETE and TRUNCATE TABLE. Each statement is all-or-nothing, and
// timestamp columns get a new rowversion for every row it inserts or updates.

#include "dataaccess/sqlserver/parse/ast.h"
#include "dataaccess/sqlserver/server/session.h"

namespace vesk::sqlserver {

void RunInsert(Session& session, const InsertStatement& statement);
void RunUpdate(Session& session, const UpdateStatement& statement);
void RunDelete(Session& session, const DeleteStatement& statement);
void RunTruncate(Session& session, const TruncateStatement& statement);

// The table a statement changes: a base table of a user database.
TableInfo WritableTable(Session& session, const ObjectName& name, std::string_view verb);

}  // namespace vesk::sqlserver
