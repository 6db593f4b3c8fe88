/*
 * Builds the messages that refuse a statement to a login whose role may not create databases.
 * Refusal lets a role that may do so through at once, then tests the statement's kind; an empty
 * list means it may run. Backup and restore get a second message that names the ended statement.
 */
#include "tds/permissions.h"

#include <fmt/format.h>

#include "tds/server_error.h"

namespace vesk::tds {

namespace {

namespace msg = server_messages;

ServerMessage Denied(const std::string& what, const std::string& database) {
  return MessageOf<msg::kPermissionDenied>(what, database);
}

ServerMessage Terminating(const char* statement) {
  return MessageOf<msg::kTerminatingAbnormally>(statement);
}

// The name for the terminating message, which for a verify is not the statement's own wording.
const char* RestoreName(sqlserver::RestoreStatement::What what) {
  switch (what) {
    case sqlserver::RestoreStatement::What::kFileListOnly:
      return "RESTORE FILELIST";
    case sqlserver::RestoreStatement::What::kHeaderOnly:
      return "RESTORE HEADERONLY";
    case sqlserver::RestoreStatement::What::kVerifyOnly:
      return "VERIFY DATABASE";
    case sqlserver::RestoreStatement::What::kDatabase:
      break;
  }
  return "RESTORE DATABASE";
}

}  // namespace

std::vector<ServerMessage> Refusal(const sqlserver::Statement& statement,
                                   sqlserver::LoginRole role) {
  using namespace sqlserver;
  if (MayCreateDatabases(role)) return {};
  if (std::holds_alternative<CreateDatabaseStatement>(statement)) {
    return {Denied("CREATE DATABASE", "master")};
  }
  if (const auto* drop = std::get_if<DropDatabaseStatement>(&statement)) {
    // Only the first name is reported: dropping a and b names a. The test keeps front() off an
    // empty list.
    return {MessageOf<msg::kCannotDropDatabaseBecauseDoesNot>(
        drop->names.empty() ? std::string() : drop->names.front())};
  }
  if (const auto* backup = std::get_if<BackupStatement>(&statement)) {
    return {Denied("BACKUP DATABASE", backup->database), Terminating("BACKUP DATABASE")};
  }
  if (const auto* restore = std::get_if<RestoreStatement>(&statement)) {
    if (restore->what == RestoreStatement::What::kDatabase) {
      return {MessageOf<msg::kNoRestorePermission>(restore->database),
              Terminating("RESTORE DATABASE")};
    }
    return {Denied("CREATE DATABASE", "master"), Terminating(RestoreName(restore->what))};
  }
  // Kinds not tested above are allowed, so a new one that needs the role must get its branch
  // before this.
  return {};
}

ServerMessage AttachRefusal() { return Denied("CREATE DATABASE", "master"); }

}  // namespace vesk::tds
