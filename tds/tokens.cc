/*
 * Appends reply tokens to a ByteWriter; nothing here sends them. Tokens of variable size go
 * through Open and Close: Open writes a zero length and returns its offset, the fields follow, and
 * Close patches in the count of bytes appended since. Each offset from Open must reach Close with
 * the same writer. The DONE tokens and the return status have a fixed size and carry no length.
 */
#include "tds/tokens.h"

#include <algorithm>

#include "tds/text_codec.h"

namespace vesk::tds {

namespace {

// A token whose length field follows its type: writes the type and a placeholder and
// returns where the length goes.
std::size_t Open(ByteWriter& w, std::uint8_t type) {
  w.U8(type);
  const std::size_t at = w.size();
  w.U16(0);
  return at;
}

void Close(ByteWriter& w, std::size_t at) {
  // The length field does not count itself: opened at offset 1 with the writer now at 10, the
  // length is 10 - 1 - 2 = 7.
  const std::size_t length = w.size() - at - 2;
  if (length > 0xFFFF) throw ProtocolError("a token too long for its length field");
  w.PatchU16(at, static_cast<std::uint16_t>(length));
}

Bytes Utf16Limited(std::string_view text, std::size_t max_units) {
  Bytes b = Utf8ToUtf16(text);
  // Units are two bytes each: 300 ASCII characters make 600 bytes, cut to 510 for a limit of 0xFF.
  if (b.size() > max_units * 2) b.resize(max_units * 2);
  return b;
}

}  // namespace

void WriteBVarchar(ByteWriter& w, std::string_view text) {
  const Bytes b = Utf16Limited(text, 0xFF);
  w.U8(static_cast<std::uint8_t>(b.size() / 2));
  w.Append(b);
}

void WriteUsVarchar(ByteWriter& w, std::string_view text) {
  // Leaves room for the rest of a token within its 16-bit length.
  const Bytes b = Utf16Limited(text, 0x7000);
  w.U16(static_cast<std::uint16_t>(b.size() / 2));
  w.Append(b);
}

void WriteLoginAck(ByteWriter& w, std::uint32_t tds_version) {
  const std::size_t at = Open(w, token::kLoginAck);
  w.U8(1);  // SQL_TSQL
  w.U32Be(tds_version);
  WriteBVarchar(w, "Microsoft SQL Server");
  w.U8(16);  // version 16.0.1000
  w.U8(0);
  w.U16Be(1000);
  Close(w, at);
}

void WriteEnvChange(ByteWriter& w, std::uint8_t type, std::string_view new_value,
                    std::string_view old_value) {
  const std::size_t at = Open(w, token::kEnvChange);
  w.U8(type);
  WriteBVarchar(w, new_value);
  WriteBVarchar(w, old_value);
  Close(w, at);
}

void WriteEnvChangeBytes(ByteWriter& w, std::uint8_t type, const Bytes& new_value,
                         const Bytes& old_value) {
  const std::size_t at = Open(w, token::kEnvChange);
  w.U8(type);
  // Lengths here count bytes, where WriteBVarchar counts characters.
  w.U8(static_cast<std::uint8_t>(new_value.size()));
  w.Append(new_value);
  w.U8(static_cast<std::uint8_t>(old_value.size()));
  w.Append(old_value);
  Close(w, at);
}

void WriteMessage(ByteWriter& w, const ServerMessage& message, std::string_view server) {
  const std::size_t at = Open(w, message.severity > 10 ? token::kError : token::kInfo);
  w.U32(static_cast<std::uint32_t>(message.number));
  w.U8(message.state);
  w.U8(message.severity);
  // At most 0x7000 units, 57,344 bytes; server name and fixed fields then still fit under 65,535.
  WriteUsVarchar(w, message.text);
  WriteBVarchar(w, server);
  WriteBVarchar(w, "");  // procedure
  w.U32(static_cast<std::uint32_t>(message.line));
  Close(w, at);
}

void WriteDone(ByteWriter& w, std::uint8_t token, std::uint16_t status, std::uint16_t command,
               std::uint64_t rows) {
  w.U8(token);
  w.U16(status);
  w.U16(command);
  w.U64(rows);
}

void WriteReturnStatus(ByteWriter& w, std::int32_t status) {
  w.U8(token::kReturnStatus);
  w.U32(static_cast<std::uint32_t>(status));
}

}  // namespace vesk::tds
