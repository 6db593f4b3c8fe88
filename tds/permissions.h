#pragma once

// What a login may run. Creating, attaching, dropping, backing up and restoring a
// database names files anywhere the server can reach, so only a dbcreator or sysadmin
// login may do it, as on the real server; everything else is open to every login.

#include <string>
#include <vector>

#include "dataaccess/sqlserver/parse/ast.h"
#include "dataaccess/sqlserver/server/logins.h"
#include "tds/tokens.h"

namespace vesk::tds {

// The server's messages refusing `statement` to a login of `role`; none when allowed.
std::vector<ServerMessage> Refusal(const sqlserver::Statement& statement,
                                   sqlserver::LoginRole role);

// The refusal of a login's AttachDBFilename that would register a new database.
ServerMessage AttachRefusal();

}  // namespace vesk::tds
