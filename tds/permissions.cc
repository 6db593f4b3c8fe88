/*
 * Decides whether a login may run a statement, and answers with the error messages to send or an
 * empty list to let it run. The role is tested first, so a role that may create databases never
 * reaches the checks by statement kind. Backup and restore refusals are pairs, the reason first
 * and then the notice that the statement ends. Nothing is sent or looked up here: the result
 * depends on the arguments alone.
 */
#include "tds/permissions.h"

#include <fmt/format.h>

#include "tds/server_error.h"

namespace vesk::tds {

namespace {

constexpr std::int32_t kPermissionDenied = 262;
constexpr std::int32_t kCannotDrop = 3701;
constexpr std::int32_t kNoRestorePermission = 3110;
constexpr std::uint8_t kSeverity = 14;

ServerMessage Denied(const std::string& what, const std::string& database) {
  return {kPermissionDenied, 1, kSeverity,
          fmt::format("{} permission denied in database '{}'.", what, database)};
}

ServerMessage Terminating(const char* statement) {
  return {kTerminatingAbnormally, 1, 16, fmt::format("{} is terminating abnormally.", statement)};
}

// The name that goes before "is terminating abnormally", which for kVerifyOnly is not the
// statement's own keyword.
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
    // One message names the first database only, even when the statement lists several; an empty
    // list gives an empty name.
    return {{kCannotDrop, 1, kSeverity,
             fmt::format("Cannot drop the database '{}', because it does not exist or you do not "
                         "have permission.",
                         drop->names.empty() ? std::string() : drop->names.front())}};
  }
  if (const auto* backup = std::get_if<BackupStatement>(&statement)) {
    return {Denied("BACKUP DATABASE", backup->database), Terminating("BACKUP DATABASE")};
  }
  if (const auto* restore = std::get_if<RestoreStatement>(&statement)) {
    // Only a full restore has its own permission error. The other forms are refused as a CREATE
    // DATABASE in master, with their own name in the second message.
    if (restore->what == RestoreStatement::What::kDatabase) {
      return {{kNoRestorePermission, 1, kSeverity,
               fmt::format("User does not have permission to RESTORE database '{}'.",
                           restore->database)},
              Terminating("RESTORE DATABASE")};
    }
    return {Denied("CREATE DATABASE", "master"), Terminating(RestoreName(restore->what))};
  }
  return {};
}

ServerMessage AttachRefusal() { return Denied("CREATE DATABASE", "master"); }

}  // namespace vesk::tds
