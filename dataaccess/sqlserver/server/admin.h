#pragma once

// Statements about whole databases: CREATE and DROP DATABASE, BACKUP and RESTORE.

#include <vector>

#include "dataaccess/sqlserver/parse/ast.h"
#include "dataaccess/sqlserver/server/session.h"

namespace vesk::sqlserver {

void RunCreateDatabase(Session& session, const CreateDatabaseStatement& statement);
void RunDropDatabase(Session& session, const DropDatabaseStatement& statement);
void RunBackup(Session& session, const BackupStatement& statement);
// RESTORE DATABASE changes the instance; the other forms only read the file and may
// add a result set.
void RunRestore(Session& session, const RestoreStatement& statement,
                std::vector<ResultSet>& results);

}  // namespace vesk::sqlserver
