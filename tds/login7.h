#pragma once

// LOGIN7: who connects, to which database, with which packet size and language.

#include <cstdint>
#include <string>

#include "dataaccess/variant.h"

namespace vesk::tds {

struct Login7 {
  std::uint32_t tds_version = 0;
  std::uint32_t packet_size = 0;
  bool integrated_security = false;  // the client asks for a trusted (SSPI) login
  std::string host_name;
  std::string user_name;
  std::string password;
  std::string app_name;
  std::string server_name;
  std::string language;
  std::string database;
  std::string attach_file;
};

// Throws ProtocolError for a message too short for its fixed part, or a field that lies
// outside the message.
Login7 ParseLogin7(const Bytes& payload);

// Undoes the password scrambling of LOGIN7 (each byte XOR 0xA5, then its nibbles
// swapped), which is an encoding, not a protection: only TLS protects the password.
Bytes UnscramblePassword(const std::uint8_t* data, std::size_t size);

}  // namespace vesk::tds
