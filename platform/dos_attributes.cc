/*
 * Tries the value as hex text first, then as the binary record behind its first NUL. Each stage
 * gives nullopt when it cannot read its form, and NdrReader carries the offset from field to
 * field, so the order of the reads is the record's layout.
 */
#include "platform/dos_attributes.h"

#include <cstddef>

namespace vesk::platform {

namespace {

std::optional<std::uint32_t> ParseHex(std::string_view text) {
  if (text.size() < 3 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) return std::nullopt;
  std::uint64_t value = 0;
  std::size_t digits = 0;
  for (std::size_t i = 2; i < text.size(); ++i) {
    const char c = text[i];
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      // Stopping here lets a NUL and the bytes behind it follow the digits: "0x22" gives 34 either
      // way.
      break;
    }
    value = value * 16 + static_cast<std::uint64_t>(digit);
    // Checked at each digit, so the 64-bit value cannot wrap however long the text is.
    if (value > 0xFFFFFFFFu) return std::nullopt;
    ++digits;
  }
  if (digits == 0) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

// Little-endian reader over the NDR body, with NDR's natural alignment.
class NdrReader {
 public:
  NdrReader(std::string_view data, std::size_t offset) : data_(data), offset_(offset) {}

  std::optional<std::uint32_t> Read(std::size_t size) {
    // Rounds up to a multiple of the field's size: offset 5 becomes 8 for a 4-byte field.
    offset_ = (offset_ + size - 1) / size * size;
    if (offset_ + size > data_.size()) return std::nullopt;
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < size; ++i) {
      // Without the unsigned cast, a byte from 0x80 up would sign-extend over the higher bits.
      value |= static_cast<std::uint32_t>(static_cast<unsigned char>(data_[offset_ + i]))
               << (8 * i);
    }
    offset_ += size;
    return value;
  }

 private:
  std::string_view data_;
  std::size_t offset_;
};

constexpr std::uint32_t kValidAttrib = 0x1;  // XATTR_DOSINFO_ATTRIB of versions 3 and later

std::optional<std::uint32_t> ParseNdr(std::string_view value) {
  const std::size_t nul = value.find('\0');
  if (nul == std::string_view::npos) return std::nullopt;
  // Alignment counts from the start of the value. With an empty hex string, version is at 2, level
  // at 4 and the next field at 8.
  NdrReader reader(value, nul + 1);
  const auto version = reader.Read(2);
  const auto level = reader.Read(2);
  if (!version || !level || *version != *level) return std::nullopt;
  switch (*version) {
    case 1:  // attrib first
      return reader.Read(4);
    case 2: {  // flags, then attrib
      // Read only to step over the flags.
      if (!reader.Read(4)) return std::nullopt;
      return reader.Read(4);
    }
    case 3:
    case 4:
    case 5: {  // valid_flags, then attrib
      const auto valid = reader.Read(4);
      const auto attrib = reader.Read(4);
      if (!valid || !attrib) return std::nullopt;
      // A readable record without valid attributes means none set, unlike nullopt.
      if ((*valid & kValidAttrib) == 0) return 0u;
      return attrib;
    }
    default:
      return std::nullopt;
  }
}

}  // namespace

std::optional<std::uint32_t> ParseDosAttributes(std::string_view value) {
  // The hex string, when present, carries the attributes in every form that has one.
  if (auto hex = ParseHex(value)) return hex;
  // Failed hex text, such as "0x100000000", must not be taken for a record.
  if (!value.empty() && value[0] == '0') return std::nullopt;
  return ParseNdr(value);
}

}  // namespace vesk::platform
