#pragma once

// A login's default language, kept beside the login (dataaccess/sqlserver/server/logins.h): the
// language a connection of that login speaks unless its client asks for another.

#include <string>

namespace vesk::sqlserver {

// Gives an existing login its default language, a name or alias FindLanguage knows (stored
// as the language's own name). Throws vesk::Error for a language this server lacks or a
// login that does not exist.
void SetLoginLanguage(const std::string& instance_folder, const std::string& login,
                      const std::string& language);

// The login's language as stored, or "" when it has none (the server's default) or there
// is no such login.
std::string LoginLanguage(const std::string& instance_folder, const std::string& login);

}  // namespace vesk::sqlserver
