#pragma once

// Database passwords. A file keeps a salted PBKDF2-HMAC-SHA256 hash of its password,
// never the password itself; opening checks the given password against it.

#include <string>

#include "dataaccess/password_hash.h"

namespace vesk::jet {

using vesk::kPasswordAlgorithm;
using vesk::kPasswordIterations;
using vesk::PasswordHash;

PasswordHash HashPassword(const std::string& password);
// False for a wrong password and for a hash this engine cannot check.
bool VerifyPassword(const std::string& password, const PasswordHash& stored);

// The password of Jet's open convention "uid=Admin;pwd=...": the text after "pwd=" up to
// the end, since the convention puts it last (so a password may hold ';'). Other parts
// are ignored; no pwd part means an empty password.
std::string PasswordFromConnect(const std::string& connect);

}  // namespace vesk::jet
