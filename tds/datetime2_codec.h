#pragma once

// time, datetime2 and datetimeoffset on the wire (TYPE_INFO 0x29, 0x2A, 0x2B with their
// scale): the time of day in units of 10^-scale seconds in 3, 4 or 5 bytes as the scale
// needs, then for datetime2 and datetimeoffset the days since 0001-01-01 in 3 bytes, then
// for datetimeoffset the offset in minutes in 2. A datetimeoffset's date and time are
// those of UTC.

#include <cstdint>
#include <string>

#include "dataaccess/sqlserver/values/value.h"
#include "tds/bytes.h"

namespace vesk::tds {

inline constexpr std::uint8_t kWireTimeN = 0x29;
inline constexpr std::uint8_t kWireDateTime2N = 0x2A;
inline constexpr std::uint8_t kWireDateTimeOffsetN = 0x2B;

// The bytes of the time part at `scale`.
int TimeBytes(int scale);
// The value's bytes after its length byte, for one of the three wire types.
int DateTime2Bytes(std::uint8_t wire_type, int scale);

void WriteDateTime2TypeInfo(ByteWriter& w, const sqlserver::SqlType& type);
// The length byte (0 for Null) and the value.
void WriteDateTime2Value(ByteWriter& w, const sqlserver::SqlType& type,
                         const sqlserver::SqlValue& value);

// A parameter's value (`n` bytes at `p`, already checked to be DateTime2Bytes) as the text
// the server reads for the type. Throws ProtocolError for a value out of the types' range.
std::string DateTime2ParameterText(std::uint8_t wire_type, int scale, const std::uint8_t* p,
                                   std::size_t n);

}  // namespace vesk::tds
