#include "dataaccess/jet/password.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cctype>

#include "dataaccess/jet/errors.h"

namespace vesk::jet {

namespace {

constexpr std::size_t kSaltSize = 16;
constexpr std::size_t kHashSize = 32;

Bytes Derive(const std::string& password, const Bytes& salt, int iterations) {
  Bytes out(kHashSize);
  if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(),
                        static_cast<int>(salt.size()), iterations, EVP_sha256(),
                        static_cast<int>(out.size()), out.data()) != 1) {
    throw Error(jeterr::kEngineFailure, "The password hash could not be computed.");
  }
  return out;
}

}  // namespace

PasswordHash HashPassword(const std::string& password) {
  PasswordHash h;
  h.algorithm = kPasswordAlgorithm;
  h.iterations = kPasswordIterations;
  h.salt.resize(kSaltSize);
  if (RAND_bytes(h.salt.data(), static_cast<int>(h.salt.size())) != 1) {
    throw Error(jeterr::kEngineFailure, "No random salt for the password hash is available.");
  }
  h.hash = Derive(password, h.salt, h.iterations);
  return h;
}

bool VerifyPassword(const std::string& password, const PasswordHash& stored) {
  if (stored.algorithm != kPasswordAlgorithm || stored.iterations < 1 ||
      stored.hash.size() != kHashSize || stored.salt.empty()) {
    return false;
  }
  const Bytes computed = Derive(password, stored.salt, stored.iterations);
  return CRYPTO_memcmp(computed.data(), stored.hash.data(), kHashSize) == 0;
}

std::string PasswordFromConnect(const std::string& connect) {
  std::size_t start = 0;
  while (start <= connect.size()) {
    std::size_t i = start;
    while (i < connect.size() && std::isspace(static_cast<unsigned char>(connect[i]))) ++i;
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
