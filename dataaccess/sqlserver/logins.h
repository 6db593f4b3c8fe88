#pragma once

// SQL logins of an instance, kept in its master database beside the catalogue: a name
// (compared without regard to case, as the server does) and a salted slow hash of the
// password. Nothing here ever holds or writes a password in the clear.

#include <string>

namespace vesk::sqlserver {

// Adds a login, or gives an existing one a new password.
void CreateLogin(const std::string& instance_folder, const std::string& name,
                 const std::string& password);

// True only for a login that exists and whose password matches. Which of the two failed
// goes to `why` for the server's own log, never to the client.
bool CheckLogin(const std::string& instance_folder, const std::string& name,
                const std::string& password, std::string& why);

class LoginCache;
// As above; a password `cache` verified before against the login's present hash is taken
// without hashing it again, and one verified here is added to it.
bool CheckLogin(const std::string& instance_folder, const std::string& name,
                const std::string& password, std::string& why, LoginCache& cache);

}  // namespace vesk::sqlserver
