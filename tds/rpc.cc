/*
 * Turns the payload of an RPC request into procedure calls whose parameters are literals. ParseRpc
 * moves one ByteReader forward over the bytes: for each parameter it takes the name and status
 * byte, then ReadTypeInfo, whose result tells ReadValue how many bytes follow and which literal to
 * build. Each step must consume exactly its own bytes, since the next field starts where the last
 * one ended; so an unknown type throws rather than being passed over. DeclaredNames stands apart
 * and scans the text of a parameter declaration.
 */
#include "tds/rpc.h"

#include <fmt/format.h>

#include <charconv>
#include <chrono>
#include <cstring>

#include "dataaccess/date_text.h"
#include "dataaccess/guid.h"
#include "dataaccess/sqlserver/values/decimal.h"
#include "dataaccess/sqlserver/values/text_util.h"
#include "tds/datetime2_codec.h"
#include "tds/requests.h"
#include "tds/text_codec.h"

namespace vesk::tds {

namespace {

using sqlserver::Literal;

namespace wire {
constexpr std::uint8_t kImage = 0x22, kText = 0x23, kGuid = 0x24, kIntN = 0x26, kDateN = 0x28,
                       kTimeN = kWireTimeN, kDateTime2N = kWireDateTime2N,
                       kDateTimeOffsetN = kWireDateTimeOffsetN, kInt1 = 0x30, kBit = 0x32,
                       kInt2 = 0x34, kInt4 = 0x38, kDateTime4 = 0x3A, kFloat4 = 0x3B, kMoney = 0x3C,
                       kDateTime = 0x3D, kFloat8 = 0x3E, kNText = 0x63, kBitN = 0x68,
                       kDecimalN = 0x6A, kNumericN = 0x6C, kFloatN = 0x6D, kMoneyN = 0x6E,
                       kDateTimeN = 0x6F, kMoney4 = 0x7A, kInt8 = 0x7F, kBigVarBinary = 0xA5,
                       kBigVarChar = 0xA7, kBigBinary = 0xAD, kBigChar = 0xAF, kNVarChar = 0xE7,
                       kNChar = 0xEF, kXml = 0xF1;
}  // namespace wire

constexpr std::uint8_t kByRef = 0x01;
// Has two uses: as a declared length it marks a value sent in chunks, as the length of a single
// value it means null.
constexpr std::uint16_t kUnknownLength = 0xFFFF;
constexpr std::uint64_t kPlpNull = ~std::uint64_t{0};

// Carries what ReadValue needs to find the end of a value. For kDateN and the types with a time
// scale, length stays 0, because their values bring a length byte of their own.
struct TypeInfo {
  std::uint8_t type = 0;
  std::uint32_t length = 0;  // the declared maximum, or the fixed size
  std::uint8_t precision = 0;
  std::uint8_t scale = 0;
  bool plp = false;
};

TypeInfo ReadTypeInfo(ByteReader& r) {
  TypeInfo t;
  t.type = r.U8();
  switch (t.type) {
    case wire::kInt1:
    case wire::kBit:
      t.length = 1;
      break;
    case wire::kInt2:
      t.length = 2;
      break;
    case wire::kInt4:
    case wire::kDateTime4:
    case wire::kFloat4:
    case wire::kMoney4:
      t.length = 4;
      break;
    case wire::kInt8:
    case wire::kDateTime:
    case wire::kFloat8:
    case wire::kMoney:
      t.length = 8;
      break;
    case wire::kIntN:
    case wire::kBitN:
    case wire::kFloatN:
    case wire::kMoneyN:
    case wire::kDateTimeN:
    case wire::kGuid:
      t.length = r.U8();
      break;
    case wire::kDecimalN:
    case wire::kNumericN:
      t.length = r.U8();
      t.precision = r.U8();
      t.scale = r.U8();
      // ReadValue later uses the scale as it stands, so it is bounded here: precision 10 with
      // scale 2 passes, with scale 12 it throws.
      if (t.precision > 38 || t.scale > t.precision)
        throw ProtocolError("a decimal type out of range");
      break;
    case wire::kDateN:
      break;
    case wire::kTimeN:
    case wire::kDateTime2N:
    case wire::kDateTimeOffsetN:
      t.scale = r.U8();
      if (t.scale > 7) throw ProtocolError("a time scale out of range");
      break;
    case wire::kBigVarChar:
    case wire::kBigChar:
    case wire::kNVarChar:
    case wire::kNChar:
      t.length = r.U16();
      // Passed over because CharacterValue decodes every char type as Windows-1252, whatever
      // collation is named.
      r.Skip(5);  // collation
      t.plp = t.length == kUnknownLength;
      break;
    case wire::kBigVarBinary:
    case wire::kBigBinary:
      t.length = r.U16();
      t.plp = t.length == kUnknownLength;
      break;
    case wire::kText:
    case wire::kNText:
      t.length = r.U32();
      r.Skip(5);
      break;
    case wire::kImage:
      t.length = r.U32();
      break;
    case wire::kXml:
      // The schema collection, when one is named, has no meaning to this server.
      if (r.U8() != 0) {
        r.Skip(std::size_t{r.U8()} * 2);   // database
        r.Skip(std::size_t{r.U8()} * 2);   // owning schema
        r.Skip(std::size_t{r.U16()} * 2);  // collection
      }
      t.plp = true;
      break;
    default:
      throw ProtocolError(
          fmt::format("a parameter of type 0x{:02X}, which this server does not take", t.type));
  }
  return t;
}

// Reads n little-endian bytes, n from 1 to 8, and extends the sign. FE FF gives 0xFFFE; the top
// bit of the last byte is set, so the upper 48 bits are filled and the result is -2.
std::int64_t SignedLe(const std::uint8_t* p, std::size_t n) {
  std::uint64_t v = 0;
  for (std::size_t i = n; i-- > 0;) v = v << 8 | p[i];
  if (n < 8 && (p[n - 1] & 0x80)) v |= ~std::uint64_t{0} << (8 * n);
  return static_cast<std::int64_t>(v);
}

std::uint64_t UnsignedLe(const std::uint8_t* p, std::size_t n) {
  std::uint64_t v = 0;
  for (std::size_t i = n; i-- > 0;) v = v << 8 | p[i];
  return v;
}

std::string DateText(std::int64_t days_since_0001) {
  using namespace std::chrono;
  const year_month_day d{sys_days{year{1} / January / 1} + days{days_since_0001}};
  return DateOnlyText({.year = static_cast<int>(d.year()),
                       .month = static_cast<unsigned>(d.month()),
                       .day = static_cast<unsigned>(d.day())});
}

// Brings day counts that start at 1900-01-01 to the base DateText uses, where day 0 is 0001-01-01.
constexpr std::int64_t kDaysFrom0001To1900 = 693595;

// Time of day from units of 10^-scale seconds.
std::string TimeText(std::uint64_t units, int scale) {
  // With scale 3, 3723004 units are 3723 seconds and a remainder of 4, which gives 01:02:03.004.
  std::uint64_t per_second = 1;
  for (int i = 0; i < scale; ++i) per_second *= 10;
  const std::uint64_t seconds = units / per_second;
  std::string text =
      fmt::format("{:02}:{:02}:{:02}", seconds / 3600 % 24, seconds / 60 % 60, seconds % 60);
  if (scale > 0) text += fmt::format(".{:0{}}", units % per_second, scale);
  return text;
}

Literal Text(std::string text, bool national) {
  Literal l;
  l.kind = Literal::Kind::kString;
  l.text = std::move(text);
  l.national = national;
  return l;
}

// A date, time, uniqueidentifier or money parameter in the text of its value.
Literal Typed(std::string text, sqlserver::TypeId id, int scale = 0) {
  Literal l;
  l.kind = Literal::Kind::kTyped;
  l.text = std::move(text);
  l.typed_as.id = id;
  l.typed_as.scale = scale;
  return l;
}

Literal Number(Literal::Kind kind, std::string text) {
  Literal l;
  l.kind = kind;
  l.text = std::move(text);
  return l;
}

Literal Blob(Bytes bytes) {
  Literal l;
  l.kind = Literal::Kind::kBinary;
  l.bytes = std::move(bytes);
  return l;
}

// The total serves only to recognise null; the data ends at the first chunk of length 0, so chunks
// of 4, 2 and 0 bytes give 6. Null is reported apart because an empty result is also a valid empty
// value.
Bytes ReadPlp(ByteReader& r, bool& null) {
  const std::uint64_t total = r.U64();
  null = total == kPlpNull;
  Bytes out;
  if (null) return out;
  for (;;) {
    const std::uint32_t chunk = r.U32();
    if (chunk == 0) break;
    const std::uint8_t* p = r.Take(chunk);
    out.insert(out.end(), p, p + chunk);
  }
  return out;
}

// Serves the chunked, two-byte and four-byte length forms of ReadValue, so that a type decodes
// alike however it was sent. Binary and image types fall to the default and stay bytes.
Literal CharacterValue(const TypeInfo& t, const Bytes& data) {
  switch (t.type) {
    case wire::kNVarChar:
    case wire::kNChar:
    case wire::kNText:
      return Text(Utf16ToUtf8(data.data(), data.size()), true);
    case wire::kXml: {
      // An xml value is UTF-16 text, with or without its byte order mark; it reaches the
      // statement as the national text the server would convert it to.
      const std::size_t skip = data.size() >= 2 && data[0] == 0xFF && data[1] == 0xFE ? 2 : 0;
      return Text(Utf16ToUtf8(data.data() + skip, data.size() - skip), true);
    }
    case wire::kBigVarChar:
    case wire::kBigChar:
    case wire::kText:
      return Text(Cp1252ToUtf8(data.data(), data.size()), false);
    default:
      return Blob(data);
  }
}

Literal ReadValue(ByteReader& r, const TypeInfo& t) {
  const Literal null;
  // Asked before the switch, since the same type byte, such as kNVarChar, comes in both forms.
  if (t.plp) {
    bool is_null = false;
    const Bytes data = ReadPlp(r, is_null);
    return is_null ? null : CharacterValue(t, data);
  }
  switch (t.type) {
    case wire::kBigVarChar:
    case wire::kBigChar:
    case wire::kNVarChar:
    case wire::kNChar:
    case wire::kBigVarBinary:
    case wire::kBigBinary: {
      const std::uint16_t n = r.U16();
      // Only 0xFFFF is null here; a length of 0 is an empty string or binary value.
      if (n == kUnknownLength) return null;
      return CharacterValue(t, r.TakeBytes(n));
    }
    case wire::kText:
    case wire::kNText:
    case wire::kImage: {
      const std::uint32_t n = r.U32();
      if (n == 0xFFFFFFFF) return null;
      return CharacterValue(t, r.TakeBytes(n));
    }
    default:
      break;
  }
  // The rest: fixed types carry no length byte, the nullable ones one (0 for Null).
  std::size_t n = t.length;
  // Must agree with the types whose size ReadTypeInfo sets itself: one missing here would have its
  // first data byte read as a length.
  const bool fixed = t.type == wire::kInt1 || t.type == wire::kBit || t.type == wire::kInt2 ||
                     t.type == wire::kInt4 || t.type == wire::kInt8 || t.type == wire::kDateTime4 ||
                     t.type == wire::kDateTime || t.type == wire::kFloat4 ||
                     t.type == wire::kFloat8 || t.type == wire::kMoney || t.type == wire::kMoney4;
  if (!fixed) {
    n = r.U8();
    if (n == 0) return null;
  }
  const std::uint8_t* p = r.Take(n);
  auto need = [&](bool ok) {
    if (!ok) throw ProtocolError("a parameter value of a wrong size");
  };
  switch (t.type) {
    case wire::kInt1:
      need(n == 1);
      return Number(Literal::Kind::kInteger, std::to_string(p[0]));
    case wire::kIntN:
      need(n == 1 || n == 2 || n == 4 || n == 8);
      // A single byte is unsigned, so FF is 255, while FF FF as two bytes is -1.
      return Number(Literal::Kind::kInteger,
                    n == 1 ? std::to_string(p[0]) : std::to_string(SignedLe(p, n)));
    case wire::kInt2:
    case wire::kInt4:
    case wire::kInt8:
      return Number(Literal::Kind::kInteger, std::to_string(SignedLe(p, n)));
    case wire::kBit:
    case wire::kBitN:
      need(n == 1);
      return Number(Literal::Kind::kInteger, p[0] ? "1" : "0");
    case wire::kFloat4:
    case wire::kFloat8:
    case wire::kFloatN: {
      need(n == 4 || n == 8);
      double d = 0;
      if (n == 4) {
        float f;
        const auto bits = static_cast<std::uint32_t>(UnsignedLe(p, 4));
        std::memcpy(&f, &bits, 4);
        d = f;
      } else {
        const std::uint64_t bits = UnsignedLe(p, 8);
        std::memcpy(&d, &bits, 8);
      }
      char buffer[64];
      // The scientific form keeps an exponent even on whole numbers: 1 becomes 1e+00.
      const auto end =
          std::to_chars(buffer, buffer + sizeof buffer, d, std::chars_format::scientific);
      return Number(Literal::Kind::kFloat, std::string(buffer, end.ptr));
    }
    case wire::kMoney:
    case wire::kMoney4:
    case wire::kMoneyN: {
      need(n == 4 || n == 8);
      // Counts ten-thousandths. The 8-byte form sends its high half first, each half
      // little-endian: 00 00 00 00 39 30 00 00 is 12345, or 1.2345.
      const std::int64_t v =
          n == 4 ? SignedLe(p, 4)
                 : static_cast<std::int64_t>(UnsignedLe(p, 4) << 32 | UnsignedLe(p + 4, 4));
      return Typed(sqlserver::DecimalText(v, 4),
                   n == 4 ? sqlserver::TypeId::kSmallMoney : sqlserver::TypeId::kMoney);
    }
    case wire::kDecimalN:
    case wire::kNumericN: {
      need(n >= 2 && n <= 17);
      sqlserver::Int128 v = 0;
      // p[0] is the sign; the magnitude runs from p[1], lowest byte first, so the loop starts at
      // the end. With scale 2, 01 39 30 00 00 becomes 12345 and then 123.45.
      for (std::size_t i = n - 1; i >= 1; --i) {
        // Checked before each shift, so that the value never overflows.
        if (v > sqlserver::PowerOfTen(sqlserver::kMaxDigits) / 256) {
          throw ProtocolError("a decimal beyond 38 digits");
        }
        v = v << 8 | p[i];
      }
      // The test in the loop allows for the shift but not for the byte added after it, so v can
      // still end slightly past the limit; this count is exact.
      if (sqlserver::DigitCount(v) > sqlserver::kMaxDigits) {
        throw ProtocolError("a decimal beyond 38 digits");
      }
      if (p[0] == 0) v = -v;
      return Number(t.scale > 0 ? Literal::Kind::kDecimal : Literal::Kind::kInteger,
                    sqlserver::DecimalText(v, t.scale));
    }
    case wire::kDateTime:
    case wire::kDateTime4:
    case wire::kDateTimeN: {
      need(n == 4 || n == 8);
      std::int64_t days;
      std::uint64_t milliseconds;
      if (n == 4) {
        days = static_cast<std::int64_t>(UnsignedLe(p, 2));
        milliseconds = UnsignedLe(p + 2, 2) * 60000;
      } else {
        // Signed, because days before 1900 count down: -1 is 1899-12-31.
        days = SignedLe(p, 4);
        // Ticks of 1/300 second, rounded to the nearest millisecond: 1, 2 and 3 ticks give 3, 7
        // and 10.
        milliseconds = (UnsignedLe(p + 4, 4) * 10 + 1) / 3;
      }
      return Typed(DateText(days + kDaysFrom0001To1900) + " " + TimeText(milliseconds, 3),
                   n == 4 ? sqlserver::TypeId::kSmallDateTime : sqlserver::TypeId::kDateTime);
    }
    case wire::kDateN:
      need(n == 3);
      return Typed(DateText(static_cast<std::int64_t>(UnsignedLe(p, 3))), sqlserver::TypeId::kDate);
    case wire::kTimeN:
    case wire::kDateTime2N:
    case wire::kDateTimeOffsetN:
      need(n == static_cast<std::size_t>(DateTime2Bytes(t.type, t.scale)));
      return Typed(DateTime2ParameterText(t.type, t.scale, p, n),
                   t.type == wire::kTimeN        ? sqlserver::TypeId::kTime
                   : t.type == wire::kDateTime2N ? sqlserver::TypeId::kDateTime2
                                                 : sqlserver::TypeId::kDateTimeOffset,
                   t.scale);
    case wire::kGuid:
      need(n == 16);
      return Typed(GuidTextOf(std::span<const std::uint8_t, 16>(p, 16)),
                   sqlserver::TypeId::kUniqueIdentifier);
    default:
      throw ProtocolError("a parameter type this server does not take");
  }
}

// Lets a call by name take the same path as one by number. An unknown name gives kNone, and
// ParseRpc keeps the name itself in the call.
ProcId IdOfName(const std::string& name) {
  struct Named {
    const char* name;
    ProcId id;
  };
  static constexpr Named kNamed[] = {{"sp_executesql", ProcId::kExecuteSql},
                                     {"sp_prepare", ProcId::kPrepare},
                                     {"sp_execute", ProcId::kExecute},
                                     {"sp_prepexec", ProcId::kPrepExec},
                                     {"sp_unprepare", ProcId::kUnprepare}};
  std::string bare = name;
  // Each prefix is tried once in this order, and what is left goes on to the next, so
  // dbo.sys.sp_execute loses two. The size test keeps a name that is only a prefix from becoming
  // empty.
  for (const char* prefix : {"master..", "master.dbo.", "dbo.", "sys."}) {
    if (bare.size() > std::strlen(prefix) &&
        sqlserver::SameName(bare.substr(0, std::strlen(prefix)), prefix)) {
      bare = bare.substr(std::strlen(prefix));
    }
  }
  for (const Named& n : kNamed) {
    if (sqlserver::SameName(bare, n.name)) return n.id;
  }
  return ProcId::kNone;
}

}  // namespace

std::vector<RpcCall> ParseRpc(const Bytes& payload) {
  ByteReader r(payload);
  SkipAllHeaders(r);
  std::vector<RpcCall> calls;
  while (!r.done()) {
    RpcCall call;
    const std::uint16_t name_length = r.U16();
    if (name_length == 0xFFFF) {
      // Any number is kept as sent, so a caller can meet an id that ProcId does not list.
      call.id = static_cast<ProcId>(r.U16());
    } else {
      const std::uint8_t* name = r.Take(std::size_t{name_length} * 2);
      call.name = Utf16ToUtf8(name, std::size_t{name_length} * 2);
      call.id = IdOfName(call.name);
    }
    r.U16();  // option flags
    while (!r.done()) {
      // One byte is either a separator or the length of a name in UTF-16 units, so the separators
      // are tested first. 0 is a parameter without a name.
      const std::uint8_t next = r.U8();
      // 0x80 (or 0xFF, "no exec") separates calls.
      if (next == 0x80 || next == 0xFF) break;
      RpcParameter p;
      const std::uint8_t* name = r.Take(std::size_t{next} * 2);
      p.name = Utf16ToUtf8(name, std::size_t{next} * 2);
      p.output = (r.U8() & kByRef) != 0;
      const TypeInfo t = ReadTypeInfo(r);
      p.value = ReadValue(r, t);
      call.parameters.push_back(std::move(p));
    }
    // A separator after the last call leaves nothing to read and so adds no empty call.
    calls.push_back(std::move(call));
  }
  if (calls.empty()) throw ProtocolError("an RPC request without a call");
  return calls;
}

// Collects the names with their @. Commas inside parentheses do not part parameters: @P1
// decimal(10,2), @P2 int gives @P1 and @P2.
std::vector<std::string> DeclaredNames(const std::string& declaration) {
  std::vector<std::string> names;
  int depth = 0;
  bool expect_name = true;
  for (std::size_t i = 0; i < declaration.size(); ++i) {
    const char c = declaration[i];
    if (c == '(') ++depth;
    if (c == ')') --depth;
    if (c == ',' && depth == 0) expect_name = true;
    if (c == '@' && expect_name) {
      std::size_t j = i + 1;
      while (j < declaration.size() &&
             (std::isalnum(static_cast<unsigned char>(declaration[j])) || declaration[j] == '_' ||
              declaration[j] == '@' || declaration[j] == '#' || declaration[j] == '$')) {
        ++j;
      }
      names.push_back(declaration.substr(i, j - i));
      expect_name = false;
      // The loop's own ++i then lands on j. Setting i to j would skip that character, and in
      // @P1,@P2 the comma and with it the second name.
      i = j - 1;
    }
  }
  return names;
}

}  // namespace vesk::tds
