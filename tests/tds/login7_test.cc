// PRELOGIN and LOGIN7 as clients send them, and what a malformed one does.

#include "tds/login7.h"

#include <gtest/gtest.h>

#include "tds/bytes.h"
#include "tds/prelogin.h"
#include "tds/text_codec.h"

namespace vesk::tds {
namespace {

// Builds login messages in memory and checks what the parsers read from them or refuse. Fields
// supplies UTF-8 texts, which BuildLogin7 lays out as a fixed part of numbers and offset/length
// entries followed by the UTF-16 text itself. The malformed cases begin with a message that parses
// and damage one place in it, so a ProtocolError points to that damage. The PRELOGIN tests work
// likewise from BuildPreloginReply, and the last one checks the encryption choice as a plain table
// of inputs and answers.
struct Fields {
  std::string host = "client", user = "tester",
              password =
                  "s\xC3\xA9"
                  "cret",
              app = "tsql", server = "127.0.0.1", language = "us_english", database = "Vesk",
              attach = "/srv/Vesk.mdf";
};

// A LOGIN7 laid out as TDS 7.4 clients lay it out.
Bytes BuildLogin7(const Fields& f, std::uint8_t option_flags2 = 0) {
  // This is also the order in which the text is appended, so the entries below must be written in
  // the same order for the running offset to hold.
  const std::vector<Bytes> texts = {Utf8ToUtf16(f.host),     Utf8ToUtf16(f.user),
                                    Utf8ToUtf16(f.password), Utf8ToUtf16(f.app),
                                    Utf8ToUtf16(f.server),   Utf8ToUtf16(f.language),
                                    Utf8ToUtf16(f.database), Utf8ToUtf16(f.attach)};
  // Size of the fixed part: 36 bytes up to the first entry, then 58 more up to the end of the long
  // SSPI length. Any write added before the text must be counted here.
  constexpr std::size_t kData = 94;
  ByteWriter w;
  // Holds the place of the total length, which is filled in at the end.
  w.U32(0);
  w.U32(0x74000004);
  w.U32(8192);
  w.U32(0), w.U32(0), w.U32(0);
  w.U8(0), w.U8(option_flags2), w.U8(0), w.U8(0);
  w.U32(0), w.U32(0);
  std::size_t offset = kData;
  // Offsets count bytes but lengths count UTF-16 units: "client" gives offset 94 and length 6, and
  // the next text starts at 94 + 12 = 106.
  auto field = [&](const Bytes& b) {
    w.U16(static_cast<std::uint16_t>(offset));
    w.U16(static_cast<std::uint16_t>(b.size() / 2));
    offset += b.size();
  };
  for (int i = 0; i < 5; ++i) field(texts[static_cast<std::size_t>(i)]);
  w.U32(0);  // extension
  w.U32(0);  // client interface name
  field(texts[5]);
  field(texts[6]);
  for (int i = 0; i < 6; ++i) w.U8(0);  // client id
  w.U32(0);                             // SSPI
  field(texts[7]);
  w.U32(0);  // change password
  w.U32(0);  // long SSPI
  for (std::size_t i = 0; i < texts.size(); ++i) {
    Bytes b = texts[i];
    if (i == 2) {  // the password, scrambled as clients scramble it
      // Swaps the two halves of the byte, then applies the XOR: 's' is 0x73, becomes 0x37, and is
      // sent as 0x92.
      for (std::uint8_t& c : b) c = static_cast<std::uint8_t>((c << 4 | c >> 4) ^ 0xA5);
    }
    w.Append(b);
  }
  Bytes out = w.bytes();
  const auto size = static_cast<std::uint32_t>(out.size());
  // Written byte by byte, lowest first, so the result does not depend on the host's byte order.
  for (int i = 0; i < 4; ++i)
    out[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(size >> (8 * i));
  return out;
}

TEST(Login7Test, ReadsEveryFieldTheServerUses) {
  const Login7 l = ParseLogin7(BuildLogin7(Fields{}));
  EXPECT_EQ(l.tds_version, 0x74000004u);
  EXPECT_EQ(l.packet_size, 8192u);
  EXPECT_FALSE(l.integrated_security);
  EXPECT_EQ(l.user_name, "tester");
  EXPECT_EQ(l.password,
            "s\xC3\xA9"
            "cret");
  EXPECT_EQ(l.language, "us_english");
  EXPECT_EQ(l.database, "Vesk");
  EXPECT_EQ(l.attach_file, "/srv/Vesk.mdf");
  EXPECT_TRUE(ParseLogin7(BuildLogin7(Fields{}, 0x80)).integrated_security);
}

TEST(Login7Test, MalformedMessagesAreProtocolErrors) {
  const Bytes good = BuildLogin7(Fields{});
  // Ends inside the 94-byte fixed part, while the length field still gives the full size.
  Bytes short_one(good.begin(), good.begin() + 60);
  EXPECT_THROW(ParseLogin7(short_one), ProtocolError);
  Bytes wrong_length = good;
  wrong_length[0] ^= 1;
  EXPECT_THROW(ParseLogin7(wrong_length), ProtocolError);
  Bytes field_outside = good;
  // Skips the 36 bytes, the host's 4-byte entry and the user's 2-byte offset. The length goes from
  // 6 to 255 characters, or 510 bytes from offset 106, in a message of 210.
  field_outside[36 + 6] = 0xFF;  // the user name's length in characters
  EXPECT_THROW(ParseLogin7(field_outside), ProtocolError);
}

TEST(PreloginTest, ReadsTheClientsEncryptionAndRefusesOptionsOutsideTheMessage) {
  const Bytes reply = BuildPreloginReply(Encryption::kNotSupported);
  EXPECT_EQ(ParsePrelogin(reply).encryption, Encryption::kNotSupported);
  Bytes bad = reply;
  // The offset's high byte comes first, so this puts the option's data at 0x7F00 or beyond.
  bad[1] = 0x7F;  // the first option's offset
  EXPECT_THROW(ParsePrelogin(bad), ProtocolError);
  EXPECT_THROW(ParsePrelogin(Bytes{0}), ProtocolError);
}

TEST(PreloginTest, EncryptionIsOfferedOnlyWithACertificate) {
  EXPECT_EQ(ChooseEncryption(Encryption::kOff, false, false), Encryption::kNotSupported);
  // A client that insists on encryption and a server without a certificate have no common setting,
  // hence no value.
  EXPECT_EQ(ChooseEncryption(Encryption::kRequired, false, false), std::nullopt);
  EXPECT_EQ(ChooseEncryption(Encryption::kOff, true, false), Encryption::kOff);
  EXPECT_EQ(ChooseEncryption(Encryption::kOn, true, false), Encryption::kOn);
  EXPECT_EQ(ChooseEncryption(Encryption::kOff, true, true), Encryption::kRequired);
}

}  // namespace
}  // namespace vesk::tds
