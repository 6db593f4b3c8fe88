#pragma once

// The pieces every writer of a value as SQL text, or as display text, is made of, written
// once for Jet SQL, SQLite, T-SQL and the displays: a quoted text, a value's bytes in
// hexadecimal, an amount scaled by a power of ten. Each appends to `out`, since a row
// copy writes a million values' worth of them.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vesk {

// `text` between `open` and `close`, each `close` inside doubled: 'O''Brien', [a]]b].
void AppendEnclosed(std::string& out, std::string_view text, char open, char close);
std::string Enclosed(std::string_view text, char open, char close);

// Two upper-case hexadecimal digits a byte: 00FF10.
void AppendHex(std::string& out, std::span<const std::uint8_t> bytes);

// `scaled` / 10^places with every one of its `places` digits after the point: -12.3400
// (places 1 to 18).
void AppendScaled(std::string& out, std::int64_t scaled, int places);

}  // namespace vesk
