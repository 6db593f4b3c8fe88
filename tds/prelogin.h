#pragma once

// PRELOGIN: the first message each way. The client names its version and whether it
// wants encryption; the server answers with its own version and its encryption choice.

#include <cstdint>
#include <optional>

#include "dataaccess/variant.h"

namespace vesk::tds {

enum class Encryption : std::uint8_t { kOff = 0, kOn = 1, kNotSupported = 2, kRequired = 3 };

struct Prelogin {
  Encryption encryption = Encryption::kOff;
  bool mars = false;
};

// Throws ProtocolError for an option table that points outside the message.
Prelogin ParsePrelogin(const Bytes& payload);
Bytes BuildPreloginReply(Encryption encryption);

// What the server answers: with a certificate it encrypts the login at least (kOff) or
// everything (kOn, kRequired); without one it offers nothing. nullopt: the client
// requires encryption that this server cannot give.
std::optional<Encryption> ChooseEncryption(Encryption client, bool have_certificate, bool require);

}  // namespace vesk::tds
