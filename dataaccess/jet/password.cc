/*
 * Hashes and checks database passwords through the shared vesk functions, passing Jet's engine
 * failure number, and finds the password in a connect string part by part.
 */
#include "dataaccess/jet/password.h"

#include <cctype>

#include "dataaccess/jet/errors.h"

namespace vesk::jet {

PasswordHash HashPassword(const std::string& password) {
  return vesk::HashPassword(password, jeterr::kEngineFailure);
}

bool VerifyPassword(const std::string& password, const PasswordHash& stored) {
  return vesk::VerifyPassword(password, stored, jeterr::kEngineFailure);
}

std::string PasswordFromConnect(const std::string& connect) {
  std::size_t start = 0;
  while (start <= connect.size()) {
    std::size_t i = start;
    while (i < connect.size() && std::isspace(static_cast<unsigned char>(connect[i]))) ++i;
    // The length test keeps the index reads in bounds. The name ignores case and leading spaces;
    // "uid=Admin; PWD=a;b" gives "a;b".
    if (connect.size() - i >= 4 && std::tolower(static_cast<unsigned char>(connect[i])) == 'p' &&
        std::tolower(static_cast<unsigned char>(connect[i + 1])) == 'w' &&
        std::tolower(static_cast<unsigned char>(connect[i + 2])) == 'd' && connect[i + 3] == '=') {
      return connect.substr(i + 4);
    }
    const auto semicolon = connect.find(';', start);
    if (semicolon == std::string::npos) break;
    start = semicolon + 1;
  }
  return "";
}

}  // namespace vesk::jet
