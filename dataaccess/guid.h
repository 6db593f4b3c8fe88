#pragma once

// GUIDs as text and as the 16 bytes that Jet files, the server's wire and its storage
// hold: "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX", the first three groups little-endian in
// the bytes.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vesk {

using GuidBytes = std::array<std::uint8_t, 16>;

// The 36 characters of a GUID, upper case, from a text with or without braces and with
// blanks around it; nullopt when the text is no GUID.
std::optional<std::string> ParseGuidText(std::string_view text);
// The 36 characters of the GUID that 16 stored bytes hold.
std::string GuidTextOf(std::span<const std::uint8_t, 16> bytes);
// The bytes of a GUID's text (as ParseGuidText accepts it); nullopt when it is no GUID.
std::optional<GuidBytes> GuidBytesOf(std::string_view text);

}  // namespace vesk
