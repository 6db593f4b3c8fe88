#include "dataaccess/mdb/property_blocks.h"

#include <fmt/format.h>
#include <mdbtools.h>

#include <cstdint>
#include <cstring>

namespace vesk::mdb {

namespace {

using Block = std::span<const unsigned char>;

constexpr std::uint16_t kNamesRecord = 0x80;
// The header of a record of the block: a 32-bit length (the header included), a type.
constexpr std::size_t kRecordHeader = 6;
// The header of a property record: 16-bit length, a byte, the type, the name's number and
// the size of the value, which follows.
constexpr std::size_t kPropertyHeader = 8;

std::uint32_t Le16(Block b, std::size_t at) { return b[at] | (std::uint32_t{b[at + 1]} << 8); }
std::uint32_t Le32(Block b, std::size_t at) { return Le16(b, at) | (Le16(b, at + 2) << 16); }

// The bytes that libmdb's formatting of a property value of `type` reads, or 0 for a type
// it formats from the value's size alone (text, binary) or not at all.
std::size_t FixedSize(unsigned char type) {
  switch (type) {
    case MDB_BOOL:
    case MDB_BYTE:
      return 1;
    case MDB_INT:
      return 2;
    case MDB_LONGINT:
    case MDB_FLOAT:
    case MDB_COMPLEX:
      return 4;
    case MDB_DOUBLE:
    case MDB_DATETIME:
    case MDB_MONEY:
      return 8;
    case MDB_REPID:
      return 16;
    default:
      return 0;
  }
}

// The names record: 16-bit lengths, each followed by that many bytes of a name.
std::optional<std::string> NamesFault(Block names) {
  std::size_t at = 0;
  while (at < names.size()) {
    if (at + 2 > names.size()) return "a name's length is cut short";
    const std::size_t length = Le16(names, at);
    at += 2;
    if (length > names.size() - at) return "a name runs past its record";
    at += length;
  }
  return std::nullopt;
}

// A record of properties: its header (length, a 16-bit name length, the name), then the
// properties. libmdb stops at a property whose name or size it finds wrong, so only what
// it reads before that test, and the step to the next property, must hold.
std::optional<std::string> PropertiesFault(Block record) {
  if (record.size() < 6) return "a property record is cut short";
  const std::size_t name_length = Le16(record, 4);
  if (name_length > record.size() - 6) return "a property record's name runs past it";
  std::size_t at = 6 + name_length;
  while (at < record.size()) {
    if (record.size() - at < kPropertyHeader) return "a property is cut short";
    const std::size_t length = Le16(record, at);
    if (length < kPropertyHeader) return "a property is shorter than its header";
    if (length > record.size() - at) return "a property runs past its record";
    const std::size_t size = Le16(record, at + 6);
    if (size > length - kPropertyHeader) return "a property's value runs past it";
    const unsigned char type = record[at + 3];
    if (size < FixedSize(type)) return "a property's value is shorter than its type";
    // libmdb formats a currency value from its page buffer at the value's offset in this
    // record, not from the record: that offset must lie within the buffer.
    if (type == MDB_MONEY && at + kPropertyHeader + 8 > MDB_PGSIZE) {
      return "a currency property lies too far into its record";
    }
    at += length;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> PropertyBlockFault(Block block) {
  // libmdb compares the start with "KKD" and "MR2" as C strings.
  if (block.size() < 4 ||
      (std::memcmp(block.data(), "KKD", 4) != 0 && std::memcmp(block.data(), "MR2", 4) != 0)) {
    return "a property block has no known signature";
  }
  std::size_t at = 4;
  while (at < block.size()) {
    if (block.size() - at < kRecordHeader) return "a record header is cut short";
    const std::size_t length = Le32(block, at);
    if (length < kRecordHeader) return fmt::format("a record claims {} bytes", length);
    if (length > block.size() - at) return "a record runs past its block";
    const std::uint32_t type = Le16(block, at + 4);
    const Block body = block.subspan(at + kRecordHeader, length - kRecordHeader);
    std::optional<std::string> fault;
    if (type == kNamesRecord) {
      fault = NamesFault(body);
    } else if (type <= 2) {
      fault = PropertiesFault(body);
    }
    if (fault) return fault;
    at += length;
  }
  return std::nullopt;
}

}  // namespace vesk::mdb
