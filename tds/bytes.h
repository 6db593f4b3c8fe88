/*
 * ByteReader moves one cursor over a buffer it does not own, and its reads all pass through Take,
 * where the length check sits. ByteWriter appends to a vector it owns and can go back to fill in a
 * length that was unknown when the field was written. The two mirror each other, so a field
 * written by U16 or U32 is read back by the method of the same name.
 */
#pragma once

// Bounds-checked reading and plain writing of the little-endian fields TDS is made of.
// Every read past the end throws ProtocolError: a malformed message ends its connection,
// never the server.

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>

#include "dataaccess/variant.h"

namespace vesk::tds {

class ProtocolError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class ByteReader {
 public:
  // Only the pointer is kept: the buffer must outlive the reader and whatever Take returned.
  ByteReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  explicit ByteReader(const Bytes& bytes) : ByteReader(bytes.data(), bytes.size()) {}

  std::size_t offset() const { return pos_; }
  std::size_t remaining() const { return size_ - pos_; }
  bool done() const { return pos_ == size_; }

  std::uint8_t U8() { return Take(1)[0]; }
  std::uint16_t U16() { return static_cast<std::uint16_t>(Le(2)); }
  std::uint32_t U32() { return static_cast<std::uint32_t>(Le(4)); }
  std::uint64_t U64() { return Le(8); }
  std::uint16_t U16Be() {
    const std::uint8_t* p = Take(2);
    return static_cast<std::uint16_t>(p[0] << 8 | p[1]);
  }
  const std::uint8_t* Take(std::size_t n) {
    // Comparing with what is left, rather than adding n to the position, cannot overflow when a
    // message claims a huge length. The cursor stays put when this throws.
    if (n > remaining()) throw ProtocolError("message ends inside a field");
    const std::uint8_t* p = data_ + pos_;
    pos_ += n;
    return p;
  }
  Bytes TakeBytes(std::size_t n) {
    const std::uint8_t* p = Take(n);
    return Bytes(p, p + n);
  }
  void Skip(std::size_t n) { Take(n); }

 private:
  // Works from the last byte down, so the first ends lowest: 34 12 becomes 0x1234.
  std::uint64_t Le(int n) {
    const std::uint8_t* p = Take(static_cast<std::size_t>(n));
    std::uint64_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = v << 8 | p[i];
    return v;
  }

  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

class ByteWriter {
 public:
  Bytes& bytes() { return out_; }
  std::size_t size() const { return out_.size(); }

  void U8(std::uint8_t v) { out_.push_back(v); }
  void U16(std::uint16_t v) { Le(v, 2); }
  void U32(std::uint32_t v) { Le(v, 4); }
  void U64(std::uint64_t v) { Le(v, 8); }
  void U16Be(std::uint16_t v) {
    out_.push_back(static_cast<std::uint8_t>(v >> 8));
    out_.push_back(static_cast<std::uint8_t>(v));
  }
  void U32Be(std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
      out_.push_back(static_cast<std::uint8_t>(v >> shift));
  }
  void Append(const std::uint8_t* p, std::size_t n) { out_.insert(out_.end(), p, p + n); }
  void Append(const Bytes& b) { out_.insert(out_.end(), b.begin(), b.end()); }
  // Overwrites a 16-bit little-endian field written earlier (a token's length).
  void PatchU16(std::size_t at, std::uint16_t v) {
    // The two bytes at this position must exist already: note size() before writing a placeholder,
    // then pass it here.
    out_[at] = static_cast<std::uint8_t>(v);
    out_[at + 1] = static_cast<std::uint8_t>(v >> 8);
  }

 private:
  void Le(std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i) out_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }

  Bytes out_;
};

}  // namespace vesk::tds
