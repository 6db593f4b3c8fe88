/*
 * Assembles a memo or OLE value from the header in its row, taking the bytes from the field
 * itself, from one other row or from a chain of rows. The claimed length is checked against the
 * caller's limit before anything is allocated, and each source is checked to supply what is taken
 * from it. Rows come through the caller's fetcher, whose span lasts only until the next call, so
 * each part is copied before the next is fetched.
 */
#include "dataaccess/mdb/long_value.h"

#include <fmt/format.h>

#include <unordered_set>

#include "dataaccess/mdb/errors.h"
#include "platform/error.h"

namespace vesk::mdb {

namespace {

constexpr std::uint32_t kInline = kLongValueInline;
constexpr std::uint32_t kSingleRow = kLongValueSingleRow;
constexpr std::uint32_t kLengthMask = kLongValueLengthMask;

Error Damaged(const std::string& why) {
  return Error(kUnrecognizedFormat, "A memo or OLE value of the file is damaged: " + why + ".");
}

std::span<const unsigned char> Fetch(const RowFetcher& fetch, std::uint32_t pg_row) {
  const auto row = fetch(pg_row);
  if (!row) {
    throw Damaged(fmt::format("it points to page {} row {}, which the file does not have",
                              pg_row >> 8, pg_row & 0xFF));
  }
  return *row;
}

}  // namespace

Bytes ReadLongValue(std::span<const unsigned char> field, const RowFetcher& fetch,
                    std::size_t max_bytes) {
  if (field.size() < kLongValueHeaderSize) throw Damaged("its header is cut short");
  const std::uint32_t head = Le32(field.data());
  // A head of 0x40000005 means a single row holding 5 bytes.
  const std::size_t length = head & kLengthMask;
  if (length > max_bytes) {
    throw Damaged(
        fmt::format("it claims {} bytes, more than the {} bytes allowed", length, max_bytes));
  }
  const std::uint32_t first = Le32(field.data() + 4);
  Bytes value;
  if (head & kInline) {
    // The header size test above keeps this subtraction from wrapping below zero.
    if (field.size() - kLongValueHeaderSize < length) throw Damaged("it is cut short");
    value.assign(field.begin() + kLongValueHeaderSize,
                 field.begin() + kLongValueHeaderSize + static_cast<std::ptrdiff_t>(length));
    return value;
  }
  // An empty value needs no row, so its pointer is not followed.
  if (length == 0) return value;
  if (head & kSingleRow) {
    const auto row = Fetch(fetch, first);
    if (row.size() < length) throw Damaged("its data row is shorter than its length");
    value.assign(row.begin(), row.begin() + static_cast<std::ptrdiff_t>(length));
    return value;
  }
  if ((head & ~kLengthMask) != 0) throw Damaged("its header has an unknown kind");
  value.reserve(length);
  // Each part adds at least one byte, so the walk ends after `length` parts at most; a
  // part met twice is a loop, which no genuine value has.
  std::unordered_set<std::uint32_t> seen;
  std::uint32_t next = first;
  while (value.size() < length) {
    if (next == 0) throw Damaged("its chain ends before its length");
    if (!seen.insert(next).second) throw Damaged("its chain runs in a loop");
    const auto row = Fetch(fetch, next);
    if (row.size() <= 4) throw Damaged("a part of its chain is empty");
    next = Le32(row.data());
    // The first four bytes of a part are the pointer. The last part may hold more than is needed:
    // for a length of 10 and parts with 6 and 8 data bytes, 6 and then 4 are taken.
    const std::size_t take = std::min(row.size() - 4, length - value.size());
    value.insert(value.end(), row.begin() + 4, row.begin() + 4 + static_cast<std::ptrdiff_t>(take));
  }
  return value;
}

}  // namespace vesk::mdb
