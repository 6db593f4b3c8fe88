/*
 * Writes quoted text, hexadecimal bytes and scaled decimals onto the end of the caller's string,
 * leaving what it already holds in place. Enclosed instead returns a new string, which it fills
 * through AppendEnclosed. No state is kept between calls.
 */
#include "dataaccess/literal_forms.h"

#include <charconv>

namespace vesk {

void AppendEnclosed(std::string& out, std::string_view text, char open, char close) {
  out += open;
  // A run of characters at a time: most texts hold no `close` at all.
  for (std::size_t at; (at = text.find(close)) != std::string_view::npos;) {
    // The run includes the `close` it found, and the next line adds the second: a]b gives a]] and
    // then b.
    out.append(text.substr(0, at + 1));
    out += close;
    text.remove_prefix(at + 1);
  }
  out.append(text);
  out += close;
}

std::string Enclosed(std::string_view text, char open, char close) {
  std::string out;
  out.reserve(text.size() + 2);
  AppendEnclosed(out, text, open, close);
  return out;
}

void AppendHex(std::string& out, std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  out.reserve(out.size() + 2 * bytes.size());
  for (const std::uint8_t b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 0xF];
  }
}

void AppendScaled(std::string& out, std::int64_t scaled, int places) {
  // Negated as unsigned, because the lowest int64 has no positive counterpart.
  const std::uint64_t magnitude =
      scaled < 0 ? 0 - static_cast<std::uint64_t>(scaled) : static_cast<std::uint64_t>(scaled);
  std::uint64_t unit = 1;
  for (int i = 0; i < places; ++i) unit *= 10;
  // Written apart from the digits, or -5 with two places would lose its sign: -0.05.
  if (scaled < 0) out += '-';
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, magnitude / unit).ptr;
  out.append(digits, end);
  out += '.';
  char fraction[18];
  std::uint64_t rest = magnitude % unit;
  // Filled from the right, which keeps leading zeros: 5 with three places gives 005.
  for (int i = places - 1; i >= 0; --i) {
    fraction[i] = static_cast<char>('0' + rest % 10);
    rest /= 10;
  }
  out.append(fraction, static_cast<std::size_t>(places));
}

}  // namespace vesk
