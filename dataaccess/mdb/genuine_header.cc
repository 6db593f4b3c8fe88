#include "dataaccess/mdb/genuine_header.h"

#include <fmt/format.h>
#include <nettle/arcfour.h>
#include <nettle/memops.h>
#include <string.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>

#include "dataaccess/mdb/errors.h"
#include "env/env.h"
#include "env/os_error.h"
#include "platform/error.h"

namespace vesk::mdb {

namespace {

constexpr std::size_t kHeaderSize = 0x98;
constexpr std::size_t kMaskedStart = 0x18;
constexpr std::size_t kPasswordOffset = 0x42;
// Both sizes hold 20 characters: two bytes each in Jet 4, one byte each in Jet 3.
constexpr std::size_t kJet4PasswordBytes = 40;
constexpr std::size_t kJet3PasswordBytes = 20;
constexpr std::size_t kCreationDateOffset = 0x72;
constexpr std::size_t kVersionOffset = 0x14;
constexpr std::array<unsigned char, 4> kHeaderKey{0xC7, 0xDA, 0x39, 0x6B};

using Header = std::array<unsigned char, kHeaderSize>;

// The header bytes that were read; fewer than kHeaderSize at the end of a short file.
std::size_t ReadHeader(const std::string& path, Header& header) {
  try {
    return env::CurrentEnv()
        .Open(path, env::OpenOptions::Read())
        ->ReadAt(0, header.data(), header.size());
  } catch (const env::OsError&) {
    // An operating system error is turned into the database's own error here, so callers handle
    // one error type.
    throw Error(kDiskIo, fmt::format("Cannot read '{}'.", path));
  }
}

// Wipes what it holds when it goes: the decoded header holds the password.
struct WipedHeader {
  Header bytes{};
  ~WipedHeader() { explicit_bzero(bytes.data(), bytes.size()); }
};

// The mask is RC4 under a key every Jet file shares: a fixed obfuscation, not a secret.
void UnmaskHeader(Header& header) {
  arcfour_ctx ctx;
  arcfour_set_key(&ctx, kHeaderKey.size(), kHeaderKey.data());
  arcfour_crypt(&ctx, kHeaderSize - kMaskedStart, header.data() + kMaskedStart,
                header.data() + kMaskedStart);
  explicit_bzero(&ctx, sizeof ctx);
}

std::u16string Utf16(const std::string& utf8) {
  std::u16string out;
  for (std::size_t i = 0; i < utf8.size();) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    char32_t cp = c;
    // The lead byte gives the number of continuation bytes, and 0x3F >> extra keeps its payload
    // bits. For E2 82 AC, extra is 2 and cp goes 0x2, 0x82, 0x20AC.
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    if (extra) cp = c & (0x3F >> extra);
    ++i;
    for (; extra > 0 && i < utf8.size(); --extra, ++i) {
      cp = (cp << 6) | (static_cast<unsigned char>(utf8[i]) & 0x3F);
    }
    // Beyond 16 bits a surrogate pair is needed: U+1F600 less 0x10000 is 0xF600, which gives
    // 0xD83D and 0xDE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

}  // namespace

std::optional<GenuineKind> GenuineKindOf(const std::string& path) {
  Header header{};
  const std::size_t got = ReadHeader(path, header);
  // The version byte at 0x14 must have been read; a shorter file would be judged by the zeros the
  // array starts with.
  if (got < kVersionOffset + 4) return std::nullopt;
  static constexpr char kJet[] = "Standard Jet DB";
  static constexpr char kAce[] = "Standard ACE DB";
  // sizeof counts the closing NUL, so 16 bytes are compared, from offset 4 up to the version field
  // at 0x14.
  const bool jet = std::memcmp(header.data() + 4, kJet, sizeof kJet) == 0;
  const bool ace = std::memcmp(header.data() + 4, kAce, sizeof kAce) == 0;
  if (header[0] != 0 || header[1] != 1 || (!jet && !ace)) return std::nullopt;
  const unsigned version = header[kVersionOffset];
  // The ACE signature decides whatever the version says; with the Jet signature, 0 is Jet 3, 1 is
  // Jet 4 and anything higher counts as ACE.
  if (ace || version >= 2) return GenuineKind::kAce;
  return version == 0 ? GenuineKind::kJet3 : GenuineKind::kJet4;
}

bool GenuinePasswordMatches(const std::string& path, const std::string& password) {
  const auto kind = GenuineKindOf(path);
  if (!kind) throw Error(kUnrecognizedFormat, fmt::format("'{}' is no genuine Jet file.", path));
  // An ACCDB keeps no such access check: its password encrypts the file, which the reader
  // refuses as one it cannot read, whatever password is given.
  if (*kind == GenuineKind::kAce) return true;
  WipedHeader h;
  if (ReadHeader(path, h.bytes) < kHeaderSize) {
    throw Error(kUnrecognizedFormat,
                fmt::format("Unrecognized database format: '{}' is truncated.", path));
  }
  UnmaskHeader(h.bytes);

  std::u16string stored;
  if (*kind == GenuineKind::kJet3) {
    for (std::size_t i = 0; i < kJet3PasswordBytes; ++i) {
      stored += static_cast<char16_t>(h.bytes[kPasswordOffset + i]);
    }
  } else {
    double created = 0;
    std::memcpy(&created, h.bytes.data() + kCreationDateOffset, sizeof created);
    // The mask is the date's whole days as a little-endian 32-bit integer; a date that is
    // no number gives no mask rather than undefined behaviour.
    std::uint32_t mask = 0;
    if (created > -2147483648.0 && created < 2147483648.0) {
      mask = static_cast<std::uint32_t>(static_cast<std::int32_t>(created));
    }
    for (std::size_t i = 0; i < kJet4PasswordBytes; i += 2) {
      const unsigned lo = h.bytes[kPasswordOffset + i] ^ ((mask >> (8 * (i % 4))) & 0xFF);
      const unsigned hi = h.bytes[kPasswordOffset + i + 1] ^ ((mask >> (8 * ((i + 1) % 4))) & 0xFF);
      stored += static_cast<char16_t>(lo | (hi << 8));
    }
  }
  stored.resize(std::min(stored.find(u'\0'), stored.size()));
  std::u16string given = Utf16(password);
  const bool matches = stored.empty() || (given.size() == stored.size() &&
                                          memeql_sec(given.data(), stored.data(),
                                                     stored.size() * sizeof(char16_t)) != 0);
  explicit_bzero(stored.data(), stored.size() * sizeof(char16_t));
  explicit_bzero(given.data(), given.size() * sizeof(char16_t));
  return matches;
}

}  // namespace vesk::mdb
