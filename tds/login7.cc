/*
 * Decodes a LOGIN7 message with one reader that walks the fixed part in order, where each text
 * field is a four-byte offset and length pair pointing elsewhere in the payload, so the order of
 * the reads in ParseLogin7 is the message layout itself.
 */
#include "tds/login7.h"

#include "tds/bytes.h"
#include "tds/text_codec.h"

namespace vesk::tds {

namespace {

constexpr std::size_t kFixedPart = 36;
constexpr std::uint8_t kIntegratedSecurity = 0x80;  // OptionFlags2

// A text field given by its offset and length in characters (UTF-16 code units).
Bytes FieldBytes(const Bytes& payload, ByteReader& r) {
  const std::size_t offset = r.U16();
  const std::size_t chars = r.U16();
  const std::size_t size = chars * 2;
  // The offset is tested first so the subtraction cannot wrap. In a 100-byte payload, offset 94
  // with 4 characters needs 8 bytes where 6 remain, and throws.
  if (offset > payload.size() || size > payload.size() - offset) {
    throw ProtocolError("a LOGIN7 field outside the message");
  }
  return Bytes(payload.begin() + static_cast<std::ptrdiff_t>(offset),
               payload.begin() + static_cast<std::ptrdiff_t>(offset + size));
}

std::string FieldText(const Bytes& payload, ByteReader& r) {
  const Bytes b = FieldBytes(payload, r);
  return Utf16ToUtf8(b.data(), b.size());
}

}  // namespace

Bytes UnscramblePassword(const std::uint8_t* data, std::size_t size) {
  Bytes out(data, data + size);
  for (std::uint8_t& b : out) {
    // For example 0xB3 becomes 0x16 here and 0x61, the letter "a", after the swap. The cast drops
    // the bits shifted out of the byte.
    b ^= 0xA5;
    b = static_cast<std::uint8_t>(b << 4 | b >> 4);
  }
  return out;
}

Login7 ParseLogin7(const Bytes& payload) {
  // The reads below take 36 bytes and then 50 more: eleven four-byte entries and the six-byte
  // client id.
  if (payload.size() < kFixedPart + 50) throw ProtocolError("a LOGIN7 message too short");
  ByteReader r(payload);
  Login7 login;
  const std::uint32_t length = r.U32();
  if (length != payload.size()) throw ProtocolError("a LOGIN7 length that disagrees");
  login.tds_version = r.U32();
  login.packet_size = r.U32();
  r.Skip(12);  // client program version, process id, connection id
  r.U8();      // OptionFlags1
  login.integrated_security = (r.U8() & kIntegratedSecurity) != 0;
  r.Skip(10);  // TypeFlags, OptionFlags3, time zone, LCID
  login.host_name = FieldText(payload, r);
  login.user_name = FieldText(payload, r);
  // Taken as raw bytes because the scrambling works on bytes; decoding UTF-16 first would garble
  // it.
  const Bytes scrambled = FieldBytes(payload, r);
  const Bytes password = UnscramblePassword(scrambled.data(), scrambled.size());
  login.password = Utf16ToUtf8(password.data(), password.size());
  login.app_name = FieldText(payload, r);
  login.server_name = FieldText(payload, r);
  r.Skip(4);  // extension
  r.Skip(4);  // client interface name
  login.language = FieldText(payload, r);
  login.database = FieldText(payload, r);
  r.Skip(6);  // client id
  r.Skip(4);  // SSPI
  login.attach_file = FieldText(payload, r);
  return login;
}

}  // namespace vesk::tds
