/*
 * Matches a repeated login by one HMAC instead of the slow password hash. Knows and Remember both
 * compute the MAC before taking the mutex, which guards only the map, and both give up on an empty
 * MAC, so a failed HMAC leaves the caller with the slow check. Remember verifies nothing itself;
 * its caller must have done so.
 */
#include "dataaccess/sqlserver/server/login_cache.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include "dataaccess/ascii_text.h"
#include "dataaccess/sqlserver/errors.h"

namespace vesk::sqlserver {

namespace {

constexpr std::size_t kKeyBytes = 32;

// The NUL keeps the parts apart: without it folder "a" with login "bc" and folder "ab" with login
// "c" would share an entry.
std::string KeyOf(const std::string& instance_folder, const std::string& name) {
  return instance_folder + '\0' + Lower(name);
}

bool SameStored(const PasswordHash& a, const PasswordHash& b) {
  return a.algorithm == b.algorithm && a.iterations == b.iterations && a.salt == b.salt &&
         a.hash == b.hash;
}

}  // namespace

// Throws rather than run with a key that was not drawn at random; the static in Shared() then
// stays unconstructed and the next call tries again.
LoginCache::LoginCache() : key_(kKeyBytes) {
  if (RAND_bytes(key_.data(), static_cast<int>(key_.size())) != 1) {
    throw ServerError<msg::kNoRandomKeyForLoginCache>(hresult::kUnspecified);
  }
}

LoginCache::~LoginCache() { OPENSSL_cleanse(key_.data(), key_.size()); }

LoginCache& LoginCache::Shared() {
  static LoginCache cache;
  return cache;
}

Bytes LoginCache::Mac(const std::string& password) const {
  Bytes mac(EVP_MAX_MD_SIZE);
  unsigned int length = 0;
  if (HMAC(EVP_sha256(), key_.data(), static_cast<int>(key_.size()),
           reinterpret_cast<const unsigned char*>(password.data()), password.size(), mac.data(),
           &length) == nullptr) {
    return {};
  }
  mac.resize(length);
  return mac;
}

bool LoginCache::Knows(const std::string& instance_folder, const std::string& name,
                       const std::string& password, const PasswordHash& stored) const {
  const Bytes mac = Mac(password);
  if (mac.empty()) return false;
  std::lock_guard lock(mutex_);
  const auto it = entries_.find(KeyOf(instance_folder, name));
  // The sizes are compared first because CRYPTO_memcmp reads mac.size() bytes from both sides.
  return it != entries_.end() && SameStored(it->second.stored, stored) &&
         it->second.mac.size() == mac.size() &&
         CRYPTO_memcmp(it->second.mac.data(), mac.data(), mac.size()) == 0;
}

void LoginCache::Remember(const std::string& instance_folder, const std::string& name,
                          const std::string& password, const PasswordHash& stored) {
  Bytes mac = Mac(password);
  if (mac.empty()) return;
  std::lock_guard lock(mutex_);
  const std::string key = KeyOf(instance_folder, name);
  // Full: one entry makes room; its login is only verified slowly again.
  if (entries_.size() >= kMaxEntries && entries_.find(key) == entries_.end()) {
    // The map is sorted by key, so the smallest key goes, not the oldest entry.
    entries_.erase(entries_.begin());
  }
  entries_[key] = Entry{std::move(mac), stored};
}

}  // namespace vesk::sqlserver
