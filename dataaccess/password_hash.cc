/*
 * Hashing and checking share one derivation: the first feeds it a fresh random salt, the second
 * the salt kept with the stored hash, and then compares the results.
 */
#include "dataaccess/password_hash.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include "platform/error.h"

namespace vesk {

namespace {

constexpr std::size_t kSaltSize = 16;
constexpr std::size_t kHashSize = 32;

Bytes Derive(const std::string& password, const Bytes& salt, int iterations, long failure_number) {
  Bytes out(kHashSize);
  if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(),
                        static_cast<int>(salt.size()), iterations, EVP_sha256(),
                        static_cast<int>(out.size()), out.data()) != 1) {
    throw Error(failure_number, "The password hash could not be computed.");
  }
  return out;
}

}  // namespace

PasswordHash HashPassword(const std::string& password, long failure_number) {
  PasswordHash h;
  h.algorithm = kPasswordAlgorithm;
  h.iterations = kPasswordIterations;
  h.salt.resize(kSaltSize);
  // Any result but 1 throws, so the zero bytes left by resize never serve as the salt.
  if (RAND_bytes(h.salt.data(), static_cast<int>(h.salt.size())) != 1) {
    throw Error(failure_number, "No random salt for the password hash is available.");
  }
  h.hash = Derive(password, h.salt, h.iterations, failure_number);
  return h;
}

bool VerifyPassword(const std::string& password, const PasswordHash& stored, long failure_number) {
  // The length test also keeps the comparison below, which reads kHashSize bytes, inside the
  // stored hash.
  if (stored.algorithm != kPasswordAlgorithm || stored.iterations < 1 ||
      stored.hash.size() != kHashSize || stored.salt.empty()) {
    return false;
  }
  // Uses the stored count, not kPasswordIterations, so a hash made with 100000 rounds still
  // verifies after that constant changes.
  const Bytes computed = Derive(password, stored.salt, stored.iterations, failure_number);
  return CRYPTO_memcmp(computed.data(), stored.hash.data(), kHashSize) == 0;
}

}  // namespace vesk
