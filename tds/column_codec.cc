/*
 * Encodes result columns and held values as the bytes of TDS tokens. WireType settles how a column
 * travels, WriteColMetadata describes those types, and WriteRow encodes each row against the same
 * list, so both must be given identical types or the client misreads what follows. WriteTypeInfo
 * and WriteValue form a matching pair: the length form that the first announces decides how the
 * second prefixes a value and marks a null. No state is kept here; output is appended to the
 * caller's ByteWriter, and an unreadable date or decimal throws ProtocolError, possibly after part
 * of its row was written.
 */
#include "tds/column_codec.h"

#include <chrono>
#include <cmath>
#include <limits>

#include "dataaccess/guid.h"
#include "dataaccess/sqlserver/values/date_text.h"
#include "dataaccess/sqlserver/values/datetime_ticks.h"
#include "dataaccess/sqlserver/values/decimal.h"
#include "tds/datetime2_codec.h"
#include "tds/text_codec.h"
#include "tds/tokens.h"

namespace vesk::tds {

using sqlserver::SqlType;
using sqlserver::SqlValue;
using sqlserver::TypeId;

namespace {

namespace wire {
constexpr std::uint8_t kImage = 0x22;
constexpr std::uint8_t kText = 0x23;
constexpr std::uint8_t kGuid = 0x24;
constexpr std::uint8_t kIntN = 0x26;
constexpr std::uint8_t kDateN = 0x28;
constexpr std::uint8_t kNText = 0x63;
constexpr std::uint8_t kBitN = 0x68;
constexpr std::uint8_t kDecimalN = 0x6A;
constexpr std::uint8_t kNumericN = 0x6C;
constexpr std::uint8_t kFloatN = 0x6D;
constexpr std::uint8_t kMoneyN = 0x6E;
constexpr std::uint8_t kDateTimeN = 0x6F;
constexpr std::uint8_t kBigVarBinary = 0xA5;
constexpr std::uint8_t kBigVarChar = 0xA7;
constexpr std::uint8_t kBigBinary = 0xAD;
constexpr std::uint8_t kBigChar = 0xAF;
constexpr std::uint8_t kNVarChar = 0xE7;
constexpr std::uint8_t kNChar = 0xEF;
}  // namespace wire

constexpr std::uint32_t kTimestampUserType = 80;
constexpr std::uint16_t kNullable = 0x0001;
constexpr std::uint16_t kMaxMarker = 0xFFFF;
// In the place of a PLP total length, all 64 bits set mean null; a total of 0 is an empty value.
constexpr std::uint64_t kPlpNull = ~std::uint64_t{0};
// Each chunk states its own length, so this size can change without the client being told.
constexpr std::size_t kPlpChunk = 8000;

bool IsMax(const SqlType& t) { return t.length == SqlType::kMaxLength; }

int FixedSize(const SqlType& t) { return t.Facts().width; }

// One sign byte plus the magnitude in whole 4-byte groups. Precision 9 fits 4 bytes and gives 5;
// precision 10 can reach 9,999,999,999, which is beyond 32 bits, and gives 9.
int DecimalSize(int precision) {
  if (precision <= 9) return 5;
  if (precision <= 19) return 9;
  if (precision <= 28) return 13;
  return 17;
}

// A double loses its fraction toward zero, so 2.9 becomes 2. A value held neither as integer nor
// as double gives 0.
std::int64_t AsInteger(const SqlValue& v) {
  if (const auto* i = std::get_if<std::int64_t>(&v)) return *i;
  if (const auto* d = std::get_if<double>(&v)) return static_cast<std::int64_t>(*d);
  return 0;
}

double AsDouble(const SqlValue& v) {
  if (const auto* d = std::get_if<double>(&v)) return *d;
  if (const auto* i = std::get_if<std::int64_t>(&v)) return static_cast<double>(*i);
  return 0;
}

// Bytes are taken over unchanged, without a character conversion. A double gets six decimals, so
// 1.5 becomes "1.500000".
std::string AsText(const SqlValue& v) {
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  if (const auto* b = std::get_if<Bytes>(&v)) return std::string(b->begin(), b->end());
  if (const auto* i = std::get_if<std::int64_t>(&v)) return std::to_string(*i);
  if (const auto* d = std::get_if<double>(&v)) return std::to_string(*d);
  return {};
}

// What is not held as bytes goes through its text: the integer 12 becomes the two characters 0x31
// 0x32, not a binary 12.
Bytes AsBytes(const SqlValue& v) {
  if (const auto* b = std::get_if<Bytes>(&v)) return *b;
  const std::string s = AsText(v);
  return Bytes(s.begin(), s.end());
}

// Days from 1900-01-01, and from 0001-01-01, of a held date.
std::int64_t DaysFrom(const sqlserver::DateParts& p, int base_year) {
  using namespace std::chrono;
  // Calendar arithmetic takes care of leap years. With base 1900, 1900-01-02 gives 1 and
  // 1899-12-31 gives -1.
  const sys_days day = year{p.year} / month{p.month} / std::chrono::day{p.day};
  const sys_days base = year{base_year} / January / 1;
  return (day - base).count();
}

// Throws where GuidBytes falls back to zeros, so an unreadable date never reaches the client as
// some other day.
sqlserver::DateParts DateOf(const SqlValue& v) {
  const auto parts = sqlserver::ParseDateText(AsText(v));
  if (!parts) throw ProtocolError("a held date the server cannot read");
  return *parts;
}

// 16 bytes of a uniqueidentifier's text; zeros for a text that holds none.
Bytes GuidBytes(const std::string& text) {
  const std::optional<vesk::GuidBytes> b = GuidBytesOf(text);
  return b ? Bytes(b->begin(), b->end()) : Bytes(16);
}

// The encoding has to agree with the wire type that WriteTypeInfo announces: an unknown type is
// announced as nvarchar and so goes as UTF-16, and a timestamp is announced as binary and keeps
// its raw bytes.
Bytes EncodeCharacters(const SqlType& type, const SqlValue& value) {
  if (type.id == TypeId::kUnknown) return Utf8ToUtf16(AsText(value));
  if (type.IsBinaryType() || type.id == TypeId::kTimestamp) return AsBytes(value);
  return type.IsNational() ? Utf8ToUtf16(AsText(value)) : Utf8ToCp1252(AsText(value));
}

// Writes the total length, the chunks, then a zero chunk length as the end mark. 20000 bytes go as
// chunks of 8000, 8000 and 4000; empty data has no chunk, only the total 0 and the end mark.
void WritePlp(ByteWriter& w, const Bytes& data) {
  w.U64(data.size());
  for (std::size_t at = 0; at < data.size(); at += kPlpChunk) {
    const std::size_t n = std::min(kPlpChunk, data.size() - at);
    w.U32(static_cast<std::uint32_t>(n));
    w.Append(data.data() + at, n);
  }
  w.U32(0);
}

// Sends a length, a sign byte and the unscaled magnitude. 12.34 as decimal(9,2) is 1234 unscaled,
// which goes out as 5, 1, then D2 04 00 00.
void WriteDecimal(ByteWriter& w, const SqlType& type, const SqlValue& value) {
  sqlserver::Int128 unscaled = 0;
  if (type.DecimalAsText()) {
    const std::string text = AsText(value);
    const auto d = sqlserver::ParseDecimal(text);
    if (!d) throw ProtocolError("a held decimal the server cannot read");
    const auto r = sqlserver::Rescale(*d, type.scale, sqlserver::Rounding::kHalfAwayFromZero);
    if (!r) throw ProtocolError("a held decimal beyond its precision");
    unscaled = *r;
  } else {
    // An integer is taken as already scaled: 1234 at scale 2 stands for 12.34.
    unscaled = AsInteger(value);
  }
  const int size = DecimalSize(type.precision);
  w.U8(static_cast<std::uint8_t>(size));
  // The sign byte is 1 for zero and positive values, 0 for negative ones.
  w.U8(unscaled < 0 ? 0 : 1);
  // At most 38 digits, so the magnitude of a negative value fits the signed type.
  sqlserver::Int128 magnitude = unscaled < 0 ? -unscaled : unscaled;
  // Lowest byte first; the sign byte is counted in size, hence one byte fewer here.
  for (int i = 0; i < size - 1; ++i) {
    w.U8(static_cast<std::uint8_t>(magnitude & 0xFF));
    magnitude >>= 8;
  }
}

SqlType Named(TypeId id, int length = 0) {
  SqlType t;
  t.id = id;
  t.length = length;
  return t;
}

}  // namespace

// A declared type is kept apart from widening, while an undeclared one is worked out by scanning
// the column's values in all rows, so the result must be complete before this is called.
SqlType WireType(const sqlserver::ResultSet& result, std::size_t column) {
  SqlType declared = result.columns[column].type;
  if (declared.id != TypeId::kUnknown) {
    // Sized types travel with a 16-bit byte length; anything wider goes as (max).
    const int unit = declared.IsNational() ? 2 : 1;
    const bool sized = declared.IsCharacter() || declared.id == TypeId::kBinary ||
                       declared.id == TypeId::kVarBinary;
    // The limit counts bytes, not characters: nvarchar(4001) needs 8002 and is widened,
    // nvarchar(4000) is not. text and ntext are left out because their lengths travel in 32 bits.
    if (sized && declared.id != TypeId::kText && declared.id != TypeId::kNText &&
        !IsMax(declared) && declared.length * unit > 8000) {
      // (max) exists only for the varying types, so a fixed one must change its id together with
      // its length.
      declared.length = SqlType::kMaxLength;
      if (declared.id == TypeId::kChar) declared.id = TypeId::kVarChar;
      if (declared.id == TypeId::kNChar) declared.id = TypeId::kNVarChar;
      if (declared.id == TypeId::kBinary) declared.id = TypeId::kVarBinary;
    }
    return declared;
  }
  // The flags start true and values can only clear them, so a column without rows or with nothing
  // but nulls ends as int.
  bool all_integer = true, all_int32 = true, all_number = true, any_blob = false;
  for (const auto& row : result.rows) {
    const SqlValue& v = row[column];
    if (sqlserver::IsNull(v)) continue;
    const auto* i = std::get_if<std::int64_t>(&v);
    if (!i) all_integer = all_int32 = false;
    if (i && (*i < std::numeric_limits<std::int32_t>::min() ||
              *i > std::numeric_limits<std::int32_t>::max())) {
      all_int32 = false;
    }
    // A double leaves this flag set, so integers mixed with doubles go as float.
    if (!i && !std::holds_alternative<double>(v)) all_number = false;
    if (std::holds_alternative<Bytes>(v)) any_blob = true;
  }
  if (all_int32) return Named(TypeId::kInt);
  if (all_integer) return Named(TypeId::kBigInt);
  if (all_number) return Named(TypeId::kFloat);
  // One blob makes the whole column varbinary; a text or number beside it is then sent as the
  // bytes of its text.
  return Named(any_blob ? TypeId::kVarBinary : TypeId::kNVarChar, SqlType::kMaxLength);
}

void WriteTypeInfo(ByteWriter& w, const SqlType& t) {
  auto collation = [&] { w.Append(kCollation, sizeof kCollation); };
  // The length is in bytes: nvarchar(50) announces 100. The marker for (max) also tells the client
  // to expect PLP values, which is why WriteValue tests IsMax as well.
  auto sized = [&](std::uint8_t wire_type, int units, int unit_size, bool with_collation) {
    w.U8(wire_type);
    w.U16(IsMax(t) ? kMaxMarker : static_cast<std::uint16_t>(units * unit_size));
    if (with_collation) collation();
  };
  switch (t.id) {
    case TypeId::kBigInt:
    case TypeId::kInt:
    case TypeId::kSmallInt:
    case TypeId::kTinyInt:
      w.U8(wire::kIntN);
      // The integer types share one wire type and differ only in this width.
      w.U8(static_cast<std::uint8_t>(FixedSize(t)));
      return;
    case TypeId::kBit:
      w.U8(wire::kBitN);
      w.U8(1);
      return;
    case TypeId::kFloat:
    case TypeId::kReal:
      w.U8(wire::kFloatN);
      w.U8(static_cast<std::uint8_t>(FixedSize(t)));
      return;
    case TypeId::kMoney:
    case TypeId::kSmallMoney:
      w.U8(wire::kMoneyN);
      w.U8(static_cast<std::uint8_t>(FixedSize(t)));
      return;
    case TypeId::kDecimal:
    case TypeId::kNumeric:
      w.U8(t.id == TypeId::kDecimal ? wire::kDecimalN : wire::kNumericN);
      w.U8(static_cast<std::uint8_t>(DecimalSize(t.precision)));
      w.U8(static_cast<std::uint8_t>(t.precision));
      w.U8(static_cast<std::uint8_t>(t.scale));
      return;
    case TypeId::kDateTime:
    case TypeId::kSmallDateTime:
      w.U8(wire::kDateTimeN);
      w.U8(static_cast<std::uint8_t>(FixedSize(t)));
      return;
    case TypeId::kDate:
      w.U8(wire::kDateN);
      // A date has no width byte here, as its size is fixed by the wire type.
      return;
    case TypeId::kTime:
    case TypeId::kDateTime2:
    case TypeId::kDateTimeOffset:
      return WriteDateTime2TypeInfo(w, t);
    case TypeId::kUniqueIdentifier:
      w.U8(wire::kGuid);
      w.U8(16);
      return;
    case TypeId::kChar:
      return sized(wire::kBigChar, t.length, 1, true);
    case TypeId::kVarChar:
      return sized(wire::kBigVarChar, t.length, 1, true);
    case TypeId::kNChar:
      return sized(wire::kNChar, t.length, 2, true);
    case TypeId::kNVarChar:
    case TypeId::kUnknown:
      return sized(wire::kNVarChar, t.length, 2, true);
    case TypeId::kBinary:
      return sized(wire::kBigBinary, t.length, 1, false);
    case TypeId::kVarBinary:
      return sized(wire::kBigVarBinary, t.length, 1, false);
    case TypeId::kTimestamp:
      // Described as binary(8); the user type in WriteColMetadata is what tells it from a real
      // binary column.
      w.U8(wire::kBigBinary);
      w.U16(8);
      return;
    case TypeId::kText:
    case TypeId::kNText:
    case TypeId::kImage:
      w.U8(t.id == TypeId::kText    ? wire::kText
           : t.id == TypeId::kNText ? wire::kNText
                                    : wire::kImage);
      // The largest length in bytes; for ntext it is even, since UTF-16 units take two bytes.
      w.U32(t.id == TypeId::kNText ? 0x7FFFFFFE : 0x7FFFFFFF);
      if (t.id != TypeId::kImage) collation();
      return;
  }
}

// Each form has its own null: length 0 for the fixed-size and text types, 0xFFFF for sized ones,
// kPlpNull for (max). An empty string is therefore distinct from null in each character form.
void WriteValue(ByteWriter& w, const SqlType& t, const SqlValue& v) {
  const bool null = sqlserver::IsNull(v);
  switch (t.id) {
    case TypeId::kBigInt:
    case TypeId::kInt:
    case TypeId::kSmallInt:
    case TypeId::kTinyInt:
    case TypeId::kBit: {
      if (null) return w.U8(0);
      const int size = FixedSize(t);
      w.U8(static_cast<std::uint8_t>(size));
      // Lowest byte first, from the two's complement bits: -2 as smallint goes as FE FF.
      const auto i = static_cast<std::uint64_t>(AsInteger(v));
      for (int b = 0; b < size; ++b) w.U8(static_cast<std::uint8_t>(i >> (8 * b)));
      return;
    }
    case TypeId::kFloat:
    case TypeId::kReal: {
      if (null) return w.U8(0);
      if (t.id == TypeId::kFloat) {
        const double d = AsDouble(v);
        std::uint64_t bits;
        std::memcpy(&bits, &d, 8);
        w.U8(8);
        return w.U64(bits);
      }
      const float f = static_cast<float>(AsDouble(v));
      std::uint32_t bits;
      std::memcpy(&bits, &f, 4);
      w.U8(4);
      return w.U32(bits);
    }
    case TypeId::kMoney:
    case TypeId::kSmallMoney: {
      if (null) return w.U8(0);
      const std::int64_t m = AsInteger(v);
      if (t.id == TypeId::kSmallMoney) {
        w.U8(4);
        return w.U32(static_cast<std::uint32_t>(m));
      }
      w.U8(8);
      // The high half goes before the low half, unlike a bigint: 1 is written as the words 0 and
      // 1.
      w.U32(static_cast<std::uint32_t>(static_cast<std::uint64_t>(m) >> 32));
      return w.U32(static_cast<std::uint32_t>(m));
    }
    case TypeId::kDecimal:
    case TypeId::kNumeric:
      if (null) return w.U8(0);
      return WriteDecimal(w, t, v);
    case TypeId::kDateTime:
    case TypeId::kSmallDateTime: {
      if (null) return w.U8(0);
      const sqlserver::DateParts p = DateOf(v);
      const std::int64_t days = DaysFrom(p, 1900);
      const std::uint32_t seconds = p.hour * 3600 + p.minute * 60 + p.second;
      if (t.id == TypeId::kSmallDateTime) {
        w.U8(4);
        // Whole minutes since midnight follow the days; 12:34:56 is 45296 seconds and goes as
        // minute 754.
        w.U16(static_cast<std::uint16_t>(days));
        return w.U16(static_cast<std::uint16_t>(seconds / 60));
      }
      w.U8(8);
      // The day count is signed, because datetime reaches back before 1900.
      w.U32(static_cast<std::uint32_t>(static_cast<std::int32_t>(days)));
      return w.U32(seconds * sqlserver::kDateTimeTicksPerSecond +
                   sqlserver::TicksOfHeldText(AsText(v)));
    }
    case TypeId::kDate: {
      if (null) return w.U8(0);
      // Three bytes, lowest first, counted from 0001-01-01: 1900-01-01 is day 693595 and goes as
      // 5B 95 0A.
      const auto days = static_cast<std::uint32_t>(DaysFrom(DateOf(v), 1));
      w.U8(3);
      w.U8(static_cast<std::uint8_t>(days));
      w.U8(static_cast<std::uint8_t>(days >> 8));
      return w.U8(static_cast<std::uint8_t>(days >> 16));
    }
    case TypeId::kTime:
    case TypeId::kDateTime2:
    case TypeId::kDateTimeOffset:
      return WriteDateTime2Value(w, t, v);
    case TypeId::kUniqueIdentifier:
      if (null) return w.U8(0);
      w.U8(16);
      return w.Append(GuidBytes(AsText(v)));
    case TypeId::kText:
    case TypeId::kNText:
    case TypeId::kImage: {
      if (null) return w.U8(0);
      const Bytes data = EncodeCharacters(t, v);
      // The pointer's length doubles as the null mark, so a present value needs a pointer even
      // though its content is mere filler.
      w.U8(16);
      w.Append(Bytes(16, 0xFF));  // text pointer
      w.Append(Bytes(8, 0));      // its timestamp
      w.U32(static_cast<std::uint32_t>(data.size()));
      return w.Append(data);
    }
    default: {
      if (IsMax(t)) {
        if (null) return w.U64(kPlpNull);
        return WritePlp(w, EncodeCharacters(t, v));
      }
      if (null) return w.U16(kMaxMarker);
      Bytes data = EncodeCharacters(t, v);
      // 0xFFFF as a length would read as null, so the data is cut to at most 65534 bytes.
      if (data.size() >= kMaxMarker) data.resize(kMaxMarker - 1);
      w.U16(static_cast<std::uint16_t>(data.size()));
      return w.Append(data);
    }
  }
}

// types[i] describes columns[i], so types needs at least as many entries as there are columns.
void WriteColMetadata(ByteWriter& w, const std::vector<sqlserver::ResultColumn>& columns,
                      const std::vector<SqlType>& types) {
  w.U8(token::kColMetadata);
  w.U16(static_cast<std::uint16_t>(columns.size()));
  for (std::size_t i = 0; i < columns.size(); ++i) {
    const SqlType& t = types[i];
    const bool timestamp = t.id == TypeId::kTimestamp;
    w.U32(timestamp ? kTimestampUserType : 0);
    w.U16(timestamp ? 0 : kNullable);
    WriteTypeInfo(w, t);
    if (t.id == TypeId::kText || t.id == TypeId::kNText || t.id == TypeId::kImage) {
      w.U8(0);  // no table name parts
    }
    WriteBVarchar(w, columns[i].name);
  }
}

void WriteRow(ByteWriter& w, const std::vector<SqlType>& types, const std::vector<SqlValue>& row) {
  bool any_null = false;
  for (const SqlValue& v : row) any_null = any_null || sqlserver::IsNull(v);
  if (!any_null) {
    w.U8(token::kRow);
    for (std::size_t i = 0; i < row.size(); ++i) WriteValue(w, types[i], row[i]);
    return;
  }
  w.U8(token::kNbcRow);
  // One bit per column, lowest bit first: 10 columns take 2 bytes, and a null in column 9 sets bit
  // 1 of the second byte.
  Bytes bitmap((row.size() + 7) / 8, 0);
  for (std::size_t i = 0; i < row.size(); ++i) {
    if (sqlserver::IsNull(row[i])) bitmap[i / 8] |= static_cast<std::uint8_t>(1 << (i % 8));
  }
  w.Append(bitmap);
  for (std::size_t i = 0; i < row.size(); ++i) {
    // A null column leaves no bytes at all in this form, only its bit. The null branches of
    // WriteValue serve values written outside a row.
    if (!sqlserver::IsNull(row[i])) WriteValue(w, types[i], row[i]);
  }
}

}  // namespace vesk::tds
