#pragma once

// Memo and long binary (OLE) values of genuine Jet files. A row holds a 12-byte header:
// the length with two flags in its top bits (0x80: the data follows inline; 0x40: it is
// one row elsewhere; neither: a chain of rows, each beginning with the page and row of
// the next), then the page and row of the first part.
//
// libmdb's own readers copy each part whole into the caller's buffer, trusting the file
// for its size, and follow a chain without end; this walker reads the value whole into
// memory of its own, checks every part against the header's length and bounds the
// chain, so a value is never cut and a damaged file is a failure, never a loop.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "dataaccess/variant.h"

namespace vesk::mdb {

inline constexpr std::size_t kLongValueHeaderSize = 12;
// The flags in the top bits of the header's length.
inline constexpr std::uint32_t kLongValueInline = 0x80000000;
inline constexpr std::uint32_t kLongValueSingleRow = 0x40000000;
inline constexpr std::uint32_t kLongValueLengthMask = 0x3FFFFFFF;

// The little-endian 32-bit number at `p`, as the file keeps lengths and row pointers.
inline std::uint32_t Le32(const unsigned char* p) {
  return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
         (std::uint32_t{p[3]} << 24);
}

// The bytes of row `pg_row` (page << 8 | row); nullopt when the file has no such row. The
// span needs to stay valid only until the next call.
using RowFetcher = std::function<std::optional<std::span<const unsigned char>>(std::uint32_t)>;

// The whole value that `field` (the row's bytes for the column) points to. Throws 3343 for
// a header or chain that does not hold together, and for a value longer than `max_bytes`.
Bytes ReadLongValue(std::span<const unsigned char> field, const RowFetcher& fetch,
                    std::size_t max_bytes);

}  // namespace vesk::mdb
