#pragma once

// SQL logins of an instance, kept in its master database beside the catalogue: a name
// (compared without regard to case, as the server does) and a salted slow hash of the
// password. Nothing here ever holds or writes a password in the clear.

#include <optional>
#include <string>
#include <string_view>

namespace vesk::sqlserver {

// What a login may do beyond reading and writing the databases of the instance, as the
// server's fixed roles say it: a dbcreator (and a sysadmin) may create, attach, drop,
// back up and restore databases, which names files anywhere the server can reach.
enum class LoginRole { kPublic, kDbCreator, kSysAdmin };

// "public", "dbcreator" or "sysadmin", without regard to case; nullopt for anything else.
std::optional<LoginRole> ParseLoginRole(std::string_view text);
std::string_view LoginRoleName(LoginRole role);
inline bool MayCreateDatabases(LoginRole role) { return role != LoginRole::kPublic; }

// Adds a login, or gives an existing one a new password. A new login takes `role` or
// public; an existing one keeps its role unless `role` is given.
void CreateLogin(const std::string& instance_folder, const std::string& name,
                 const std::string& password, std::optional<LoginRole> role = std::nullopt);

class LoginCache;
// True only for a login that exists and whose password matches; its role then goes to
// `role` when given (logins made before roles existed are public). Which of the two
// failed goes to `why` for the server's own log, never to the client. A password `cache`
// verified before against the login's present hash is taken without hashing it again, and
// one verified here is added to it.
bool CheckLogin(const std::string& instance_folder, const std::string& name,
                const std::string& password, std::string& why, LoginCache& cache,
                LoginRole* role = nullptr);

}  // namespace vesk::sqlserver
