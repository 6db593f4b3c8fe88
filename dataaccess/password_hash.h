#pragma once

// Stored passwords of every engine: a salted PBKDF2-HMAC-SHA256 hash, never the password
// itself. Checking compares in constant time.

#include <string>

#include "dataaccess/variant.h"

namespace vesk {

struct PasswordHash {
  std::string algorithm;  // "pbkdf2-sha256"
  int iterations = 0;
  Bytes salt;
  Bytes hash;
};

inline constexpr const char* kPasswordAlgorithm = "pbkdf2-sha256";
inline constexpr int kPasswordIterations = 200000;

// `failure_number` is the engine's number for a hash that cannot be computed.
PasswordHash HashPassword(const std::string& password, long failure_number);
// False for a wrong password and for a hash this code cannot check.
bool VerifyPassword(const std::string& password, const PasswordHash& stored, long failure_number);

}  // namespace vesk
