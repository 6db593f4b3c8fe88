#pragma once

// The pieces every writer of a value as SQL text, or as display text, is made of, written
// once for Jet SQL, SQLite, T-SQL and the displays: a quoted text, a value's bytes in
// hexadecimal, an amount scaled by a power of ten. Each appends to `out`, and is inline,
// since a row copy writes a million values' worth of them.

#include <charconv>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vesk {

// `text` between `open` and `close`, each `close` inside doubled: 'O''Brien', [a]]b].
inline void AppendEnclosed(std::string& out, std::string_view text, char open, char close) {
  out += open;
  // A run of characters at a time: most texts hold no `close` at all.
  for (std::size_t at; (at = text.find(close)) != std::string_view::npos;) {
    out.append(text.substr(0, at + 1));
    out += close;
    text.remove_prefix(at + 1);
  }
  out.append(text);
  out += close;
}

inline std::string Enclosed(std::string_view text, char open, char close) {
  std::string out;
  out.reserve(text.size() + 2);
  AppendEnclosed(out, text, open, close);
  return out;
}

// Two upper-case hexadecimal digits a byte: 00FF10.
inline void AppendHex(std::string& out, std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  const std::size_t at = out.size();
  out.resize(at + 2 * bytes.size());
  char* digit = out.data() + at;
  for (const std::uint8_t b : bytes) {
    *digit++ = kDigits[b >> 4];
    *digit++ = kDigits[b & 0xF];
  }
}

// `scaled` / 10^places with every one of its `places` digits after the point: -12.3400
// (places 1 to 18).
inline void AppendScaled(std::string& out, std::int64_t scaled, int places) {
  const std::uint64_t magnitude =
      scaled < 0 ? 0 - static_cast<std::uint64_t>(scaled) : static_cast<std::uint64_t>(scaled);
  std::uint64_t unit = 1;
  for (int i = 0; i < places; ++i) unit *= 10;
  if (scaled < 0) out += '-';
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, magnitude / unit).ptr;
  out.append(digits, end);
  out += '.';
  char fraction[18];
  std::uint64_t rest = magnitude % unit;
  for (int i = places - 1; i >= 0; --i) {
    fraction[i] = static_cast<char>('0' + rest % 10);
    rest /= 10;
  }
  out.append(fraction, static_cast<std::size_t>(places));
}

}  // namespace vesk
