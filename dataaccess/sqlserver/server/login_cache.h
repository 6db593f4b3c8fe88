#pragma once

// Logins a long-running server has verified, so that a client logging in again with the
// same password does not pay the slow password hash each time. An entry holds a keyed
// hash (HMAC-SHA256) of the password under a key drawn at random for this process and
// kept only in its memory, never the password; it counts only while the login's stored
// hash is the one it was verified against, so a changed password or a dropped and
// re-created login is verified slowly again. The number of entries is bounded.

#include <cstddef>
#include <map>
#include <mutex>
#include <string>

#include "dataaccess/password_hash.h"

namespace vesk::sqlserver {

class LoginCache {
 public:
  static constexpr std::size_t kMaxEntries = 1024;

  LoginCache();
  ~LoginCache();
  LoginCache(const LoginCache&) = delete;
  LoginCache& operator=(const LoginCache&) = delete;

  // The cache of this process, for the server's connections to share.
  static LoginCache& Shared();

  // True when `password` was verified for this login of this instance against `stored`.
  bool Knows(const std::string& instance_folder, const std::string& name,
             const std::string& password, const PasswordHash& stored) const;
  // Notes a password just verified against `stored`.
  void Remember(const std::string& instance_folder, const std::string& name,
                const std::string& password, const PasswordHash& stored);

 private:
  struct Entry {
    Bytes mac;
    PasswordHash stored;
  };

  Bytes Mac(const std::string& password) const;

  Bytes key_;
  mutable std::mutex mutex_;
  std::map<std::string, Entry> entries_;  // by instance folder and lower-case login name
};

}  // namespace vesk::sqlserver
