/*
 * Converts GUIDs between their text and their 16 stored bytes. ParseGuidText decides what counts
 * as a GUID; GuidBytesOf runs it first and reads only its canonical result, so the digit lookups
 * there cannot meet a bad character. Both directions share one position table, which makes them
 * inverses of each other.
 */
#include "dataaccess/guid.h"

#include "dataaccess/ascii_text.h"

namespace vesk {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

// Where each byte's two digits stand in the text: the first three groups reversed.
constexpr std::array<int, 16> kTextPosition{6,  4,  2,  0,  11, 9,  16, 14,
                                            19, 21, 24, 26, 28, 30, 32, 34};

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<std::string> ParseGuidText(std::string_view text) {
  text = Trim(text);
  // Braces come off only as a pair: a text with a single brace has 37 characters and fails the
  // length test below.
  if (text.size() == 38 && text.front() == '{' && text.back() == '}') text = text.substr(1, 36);
  if (text.size() != 36) return std::nullopt;
  std::string out(36, '-');
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return std::nullopt;
      continue;
    }
    const int v = HexValue(c);
    if (v < 0) return std::nullopt;
    out[i] = kHex[v];
  }
  return out;
}

std::string GuidTextOf(std::span<const std::uint8_t, 16> bytes) {
  std::string out(36, '-');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Byte 0 lands on characters 6 and 7, so a first byte of 0x3F gives a text whose first group
    // ends in "3F".
    const auto at = static_cast<std::size_t>(kTextPosition[i]);
    out[at] = kHex[bytes[i] >> 4];
    out[at + 1] = kHex[bytes[i] & 0x0F];
  }
  return out;
}

std::optional<GuidBytes> GuidBytesOf(std::string_view text) {
  const std::optional<std::string> canonical = ParseGuidText(text);
  if (!canonical) return std::nullopt;
  GuidBytes bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto at = static_cast<std::size_t>(kTextPosition[i]);
    bytes[i] =
        static_cast<std::uint8_t>(HexValue((*canonical)[at]) * 16 + HexValue((*canonical)[at + 1]));
  }
  return bytes;
}

}  // namespace vesk
