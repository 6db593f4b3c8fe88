/*
 * Turns a held date and time text into its wire bytes and a parameter's wire bytes back into text,
 * both by way of a DateTime2 of whole days plus 100-nanosecond ticks. Ticks are divided by the
 * scale's unit on the way out and multiplied by it on the way in. Going out, the offset is
 * subtracted to reach UTC; coming in, it is added back, and the day range is checked after either
 * shift.
 */
#include "tds/datetime2_codec.h"

#include "dataaccess/sqlserver/values/datetime2.h"

namespace vesk::tds {

namespace {

using sqlserver::DateTime2;
using sqlserver::kTicksPerDay;
using sqlserver::SqlType;
using sqlserver::TypeId;

// The result is the number of ticks in one wire unit: with a default scale of 7, scale 3 gives
// 10,000.
std::int64_t UnitsPerTick(int scale) {
  std::int64_t unit = 1;
  for (int i = scale; i < SqlType::kDefaultTimeScale; ++i) unit *= 10;
  return unit;
}

// Any id other than kTime and kDateTime2 comes out as datetimeoffset, so callers pass only the
// three types.
std::uint8_t WireTypeOf(TypeId id) {
  if (id == TypeId::kTime) return kWireTimeN;
  if (id == TypeId::kDateTime2) return kWireDateTime2N;
  return kWireDateTimeOffsetN;
}

TypeId TypeOfWire(std::uint8_t wire_type) {
  if (wire_type == kWireTimeN) return TypeId::kTime;
  if (wire_type == kWireDateTime2N) return TypeId::kDateTime2;
  return TypeId::kDateTimeOffset;
}

void Le(ByteWriter& w, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) w.U8(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Starts at the highest byte because the least significant one comes first on the wire.
std::uint64_t Le(const std::uint8_t* p, int bytes) {
  std::uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

// Moves a value by `minutes`, across midnight as need be.
DateTime2 Shifted(DateTime2 v, std::int64_t minutes) {
  // The day is rounded down, not toward zero, so ticks stay within 0 to kTicksPerDay - 1. Day 0 at
  // 00:00 moved by -60 minutes becomes day -1 at 23:00, which callers then reject by its negative
  // day.
  std::int64_t total = v.days * kTicksPerDay + v.ticks + minutes * 60 * 10'000'000;
  v.days = total >= 0 ? total / kTicksPerDay : -((-total + kTicksPerDay - 1) / kTicksPerDay);
  v.ticks = total - v.days * kTicksPerDay;
  return v;
}

}  // namespace

// Each size holds a full day of units: 8,640,000 at scale 2 fits 3 bytes, 864,000,000 at scale 4
// fits 4, and scale 7 needs 5.
int TimeBytes(int scale) { return scale <= 2 ? 3 : scale <= 4 ? 4 : 5; }

int DateTime2Bytes(std::uint8_t wire_type, int scale) {
  if (wire_type == kWireTimeN) return TimeBytes(scale);
  return TimeBytes(scale) + 3 + (wire_type == kWireDateTimeOffsetN ? 2 : 0);
}

void WriteDateTime2TypeInfo(ByteWriter& w, const SqlType& type) {
  w.U8(WireTypeOf(type.id));
  w.U8(static_cast<std::uint8_t>(type.scale));
}

void WriteDateTime2Value(ByteWriter& w, const SqlType& type, const sqlserver::SqlValue& value) {
  if (sqlserver::IsNull(value)) return w.U8(0);
  const auto* text = std::get_if<std::string>(&value);
  std::optional<DateTime2> v;
  if (text) v = sqlserver::ReadDateTime2Text(*text, sqlserver::DateOrder::kMdy);
  if (!v) throw ProtocolError("a held date and time the server cannot read");
  const std::uint8_t wire_type = WireTypeOf(type.id);
  if (type.id == TypeId::kDateTimeOffset) v = Shifted(*v, -v->offset_minutes);
  if (v->days < 0 || v->days > sqlserver::kLastDay) {
    throw ProtocolError("a held date and time beyond the type's range");
  }
  // Written only after the checks above, so a value that throws leaves no partial bytes behind.
  w.U8(static_cast<std::uint8_t>(DateTime2Bytes(wire_type, type.scale)));
  // The division drops finer ticks instead of rounding, so 23:59:59.9 at scale 0 stays 86,399 and
  // never reaches midnight.
  Le(w, static_cast<std::uint64_t>(v->ticks / UnitsPerTick(type.scale)), TimeBytes(type.scale));
  if (type.id == TypeId::kTime) return;
  Le(w, static_cast<std::uint64_t>(v->days), 3);
  if (type.id == TypeId::kDateTimeOffset) {
    Le(w, static_cast<std::uint16_t>(static_cast<std::int16_t>(v->offset_minutes)), 2);
  }
}

std::string DateTime2ParameterText(std::uint8_t wire_type, int scale, const std::uint8_t* p,
                                   std::size_t n) {
  const int time_bytes = TimeBytes(scale);
  DateTime2 v;
  v.ticks = static_cast<std::int64_t>(Le(p, time_bytes)) * UnitsPerTick(scale);
  if (v.ticks >= kTicksPerDay) throw ProtocolError("a time of day beyond midnight");
  if (wire_type != kWireTimeN) {
    v.days = static_cast<std::int64_t>(Le(p + time_bytes, 3));
    if (v.days > sqlserver::kLastDay) throw ProtocolError("a date beyond 9999-12-31");
  }
  SqlType type;
  type.id = TypeOfWire(wire_type);
  type.scale = scale;
  // Without the two offset bytes, the UTC value is given as it stands.
  if (wire_type == kWireDateTimeOffsetN && n >= static_cast<std::size_t>(time_bytes) + 5) {
    const auto minutes = static_cast<std::int16_t>(Le(p + time_bytes + 3, 2));
    if (minutes < -14 * 60 || minutes > 14 * 60) throw ProtocolError("an offset beyond 14 hours");
    v = Shifted(v, minutes);
    v.offset_minutes = minutes;
    // The shift can leave the range although the UTC date was within it: 9999-12-31 23:00 with
    // +120 minutes falls on the day after the last.
    if (v.days < 0 || v.days > sqlserver::kLastDay) {
      throw ProtocolError("a local date outside 0001-01-01 to 9999-12-31");
    }
  }
  return sqlserver::DateTime2Text(v, type);
}

}  // namespace vesk::tds
