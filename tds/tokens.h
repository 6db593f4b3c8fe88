#pragma once

// The tokens of a reply that are not about result columns: login acknowledgement,
// environment changes, messages and the DONE family.

#include <cstdint>
#include <string>
#include <string_view>

#include "tds/bytes.h"

namespace vesk::tds {

namespace token {
inline constexpr std::uint8_t kReturnStatus = 0x79;
inline constexpr std::uint8_t kColMetadata = 0x81;
inline constexpr std::uint8_t kError = 0xAA;
inline constexpr std::uint8_t kInfo = 0xAB;
inline constexpr std::uint8_t kReturnValue = 0xAC;
inline constexpr std::uint8_t kLoginAck = 0xAD;
inline constexpr std::uint8_t kRow = 0xD1;
inline constexpr std::uint8_t kNbcRow = 0xD2;
inline constexpr std::uint8_t kEnvChange = 0xE3;
inline constexpr std::uint8_t kDone = 0xFD;
inline constexpr std::uint8_t kDoneProc = 0xFE;
inline constexpr std::uint8_t kDoneInProc = 0xFF;
}  // namespace token

namespace done {
inline constexpr std::uint16_t kFinal = 0x00;
inline constexpr std::uint16_t kMore = 0x01;
inline constexpr std::uint16_t kError = 0x02;
inline constexpr std::uint16_t kInTransaction = 0x04;
inline constexpr std::uint16_t kCount = 0x10;
inline constexpr std::uint16_t kAttention = 0x20;
}  // namespace done

namespace env {
inline constexpr std::uint8_t kDatabase = 1;
inline constexpr std::uint8_t kLanguage = 2;
inline constexpr std::uint8_t kPacketSize = 4;
inline constexpr std::uint8_t kCollation = 7;
inline constexpr std::uint8_t kBeginTransaction = 8;
inline constexpr std::uint8_t kCommitTransaction = 9;
inline constexpr std::uint8_t kRollbackTransaction = 10;
}  // namespace env

// The server's one collation, SQL_Latin1_General_CP1_CI_AS: char data in Windows-1252,
// comparisons without regard to case, as the stand-in compares.
inline constexpr std::uint8_t kCollation[5] = {0x09, 0x04, 0xD0, 0x00, 0x34};

// A message as the client shows it.
struct ServerMessage {
  std::int32_t number = 0;
  std::uint8_t state = 1;
  std::uint8_t severity = 0;  // class: up to 10 informational, above an error
  std::string text;
  // The line of the batch or procedure text that the message is about, counted from 1.
  std::int32_t line = 1;
};

// B_VARCHAR and US_VARCHAR: UTF-16 text after its length in characters.
void WriteBVarchar(ByteWriter& w, std::string_view text);
void WriteUsVarchar(ByteWriter& w, std::string_view text);

void WriteLoginAck(ByteWriter& w, std::uint32_t tds_version);
void WriteEnvChange(ByteWriter& w, std::uint8_t type, std::string_view new_value,
                    std::string_view old_value);
// The binary ENVCHANGE types: collation and the transaction descriptors.
void WriteEnvChangeBytes(ByteWriter& w, std::uint8_t type, const Bytes& new_value,
                         const Bytes& old_value);
void WriteMessage(ByteWriter& w, const ServerMessage& message, std::string_view server);
void WriteDone(ByteWriter& w, std::uint8_t token, std::uint16_t status, std::uint16_t command,
               std::uint64_t rows);
void WriteReturnStatus(ByteWriter& w, std::int32_t status);

}  // namespace vesk::tds
