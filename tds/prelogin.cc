/*
 * Reads the client's PRELOGIN option table, builds the server's reply in the same layout and picks
 * the encryption to answer with. A table entry is an option byte, a big-endian offset and a
 * big-endian length, and offsets count from the start of the payload. ChooseEncryption works on
 * the parsed client value, and its result is what the reply carries.
 */
#include "tds/prelogin.h"

#include "tds/bytes.h"

namespace vesk::tds {

namespace {

enum Option : std::uint8_t {
  kVersion = 0,
  kEncryption = 1,
  kInstance = 2,
  kThreadId = 3,
  kMars = 4,
  kTerminator = 0xFF,
};

}  // namespace

Prelogin ParsePrelogin(const Bytes& payload) {
  Prelogin p;
  ByteReader r(payload);
  for (;;) {
    const std::uint8_t option = r.U8();
    if (option == kTerminator) break;
    const std::size_t offset = r.U16Be();
    const std::size_t length = r.U16Be();
    // Comparing the length with what remains after the offset avoids a sum. In a payload of 20
    // bytes, offset 18 with length 4 fails, since 4 > 2.
    if (offset > payload.size() || length > payload.size() - offset) {
      throw ProtocolError("a PRELOGIN option outside the message");
    }
    if (option == kEncryption && length >= 1) {
      const std::uint8_t value = payload[offset];
      // Values above 3 have no enumerator and count as kOff.
      p.encryption = value <= 3 ? static_cast<Encryption>(value) : Encryption::kOff;
    } else if (option == kMars && length >= 1) {
      p.mars = payload[offset] != 0;
    }
  }
  return p;
}

Bytes BuildPreloginReply(Encryption encryption) {
  struct Entry {
    std::uint8_t option;
    Bytes value;
  };
  // Version 16.0, build 0: what TDS 7.4 clients expect of a current server.
  const Entry entries[] = {
      {kVersion, {16, 0, 0, 0, 0, 0}},
      {kEncryption, {static_cast<std::uint8_t>(encryption)}},
      {kInstance, {0}},
      {kThreadId, {}},
      {kMars, {0}},
  };
  // Five entries of 5 bytes and the terminator make 26, so the version starts at offset 26 and the
  // encryption byte at 32.
  const std::size_t table = std::size(entries) * 5 + 1;
  ByteWriter w;
  std::size_t offset = table;
  for (const Entry& e : entries) {
    w.U8(e.option);
    w.U16Be(static_cast<std::uint16_t>(offset));
    w.U16Be(static_cast<std::uint16_t>(e.value.size()));
    offset += e.value.size();
  }
  w.U8(kTerminator);
  for (const Entry& e : entries) w.Append(e.value);
  return std::move(w.bytes());
}

std::optional<Encryption> ChooseEncryption(Encryption client, bool have_certificate, bool require) {
  if (!have_certificate) {
    if (client == Encryption::kOn || client == Encryption::kRequired) return std::nullopt;
    return Encryption::kNotSupported;
  }
  // This comes before the client's wish, so even a client that answered kNotSupported is told
  // kRequired.
  if (require) return Encryption::kRequired;
  switch (client) {
    case Encryption::kOn:
    case Encryption::kRequired:
      return Encryption::kOn;
    case Encryption::kNotSupported:
      return Encryption::kNotSupported;
    case Encryption::kOff:
      break;
  }
  return Encryption::kOff;
}

}  // namespace vesk::tds
