// The wire encodings: text, result values and the server's message numbers.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "dataaccess/server_messages.h"
#include "dataaccess/sqlserver/errors.h"
#include "tds/bytes.h"
#include "tds/column_codec.h"
#include "tds/datetime2_codec.h"
#include "tds/rpc.h"
#include "tds/server_error.h"
#include "tds/text_codec.h"
#include "tds/tokens.h"

namespace vesk::tds {
namespace {

namespace msg = server_messages;
using sqlserver::SqlType;
using sqlserver::SqlValue;
using sqlserver::TypeId;

// Takes ints so that tables can mix character literals and values such as 0xE9 without narrowing
// errors in the braces.
Bytes B(std::initializer_list<int> v) {
  Bytes b;
  for (int x : v) b.push_back(static_cast<std::uint8_t>(x));
  return b;
}

TEST(TextCodecTest, Utf16RoundTripsAndReplacesWhatIsNotText) {
  struct Case {
    std::string utf8;
    Bytes utf16;
  };
  const Case cases[] = {
      {"A", B({0x41, 0})},
      {"\xC3\xA9", B({0xE9, 0})},
      {"\xE2\x82\xAC", B({0xAC, 0x20})},
      {"\xF0\x9F\x98\x80", B({0x3D, 0xD8, 0x00, 0xDE})},  // a surrogate pair
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Utf8ToUtf16(c.utf8), c.utf16) << c.utf8;
    EXPECT_EQ(Utf16ToUtf8(c.utf16.data(), c.utf16.size()), c.utf8);
  }
  // Long ASCII runs go eight units at a time: a unit above ASCII in either byte, at any
  // place of such a group, ends the run there.
  for (const std::string other : {"\xC3\xA9", "\xC4\x80", "\xE2\x82\xAC"}) {
    for (std::size_t at = 0; at < 19; ++at) {
      const std::string text = std::string(at, 'a') + other + std::string(18 - at, 'b');
      const Bytes utf16 = Utf8ToUtf16(text);
      EXPECT_EQ(Utf16ToUtf8(utf16.data(), utf16.size()), text);
    }
  }
  const Bytes lone_surrogate = B({0x3D, 0xD8, 0x41, 0});
  EXPECT_EQ(Utf16ToUtf8(lone_surrogate.data(), lone_surrogate.size()),
            "\xEF\xBF\xBD"
            "A");
  EXPECT_EQ(Utf8ToUtf16("\xFF"
                        "A"),
            B({0xFD, 0xFF, 0x41, 0}));
  EXPECT_THROW(Utf16ToUtf8(lone_surrogate.data(), 3), ProtocolError);
}

// Char data both ways: a character the code page lacks becomes '?', as the server stores
// it; a byte the code page leaves undefined (0x81) arrives as its C1 control character
// and goes back as the same byte, so a client's bytes come back as it sent them.
TEST(TextCodecTest, Windows1252KeepsItsCharactersAndMarksTheRest) {
  EXPECT_EQ(Utf8ToCp1252("caf\xC3\xA9 \xE2\x82\xAC \xE4\xB8\xAD \xC2\x81"),
            B({'c', 'a', 'f', 0xE9, ' ', 0x80, ' ', '?', ' ', 0x81}));
  const Bytes cp = B({0x80, 0xE9, 0x81, 0x9D});
  EXPECT_EQ(Cp1252ToUtf8(cp.data(), cp.size()), "\xE2\x82\xAC\xC3\xA9\xC2\x81\xC2\x9D");
  Bytes every(256);
  for (int b = 0; b < 256; ++b) every[static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(b);
  EXPECT_EQ(Utf8ToCp1252(Cp1252ToUtf8(every.data(), every.size())), every);
}

// Returns just the bytes WriteValue emits for one value. Parameters a type does not use stay 0.
Bytes Value(TypeId id, const SqlValue& v, int precision = 0, int scale = 0, int length = 0) {
  SqlType t;
  t.id = id;
  t.precision = precision;
  t.scale = scale;
  t.length = length;
  ByteWriter w;
  WriteValue(w, t, v);
  return w.bytes();
}

TEST(ColumnCodecTest, ValuesTakeTheServersWireForms) {
  struct Case {
    const char* what;
    Bytes got;
    Bytes want;
  };
  const Case cases[] = {
      {"int", Value(TypeId::kInt, std::int64_t{-2}), B({4, 0xFE, 0xFF, 0xFF, 0xFF})},
      {"null int", Value(TypeId::kInt, SqlValue{}), B({0})},
      // money: the high 32 bits first, then the low ones
      {"money", Value(TypeId::kMoney, std::int64_t{0x100000002}), B({8, 1, 0, 0, 0, 2, 0, 0, 0})},
      {"decimal", Value(TypeId::kDecimal, std::int64_t{-325}, 10, 2),
       B({9, 0, 0x45, 0x01, 0, 0, 0, 0, 0, 0})},
      {"wide decimal", Value(TypeId::kDecimal, Bytes{'1', '.', '5'}, 30, 1),
       B({17, 1, 15, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})},
      // datetime: days from 1900-01-01, then 1/300 s since midnight
      {"datetime", Value(TypeId::kDateTime, std::string("1900-01-02 00:00:01")),
       B({8, 1, 0, 0, 0, 44, 1, 0, 0})},
      // 1 s and 299 ticks: .997
      {"datetime with ticks", Value(TypeId::kDateTime, std::string("1900-01-02 00:00:01.997")),
       B({8, 1, 0, 0, 0, 0x57, 2, 0, 0})},
      {"datetime before 1900", Value(TypeId::kDateTime, std::string("1899-12-31 00:00:00")),
       B({8, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0})},
      {"date", Value(TypeId::kDate, std::string("0001-01-02")), B({3, 1, 0, 0})},
      {"guid",
       Value(TypeId::kUniqueIdentifier, std::string("00112233-4455-6677-8899-AABBCCDDEEFF")),
       B({16, 0x33, 0x22, 0x11, 0x00, 0x55, 0x44, 0x77, 0x66, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD,
          0xEE, 0xFF})},
      {"varchar", Value(TypeId::kVarChar, std::string("\xC3\xA9"), 0, 0, 5), B({1, 0, 0xE9})},
      {"null nvarchar", Value(TypeId::kNVarChar, SqlValue{}, 0, 0, 5), B({0xFF, 0xFF})},
      {"nvarchar(max)", Value(TypeId::kNVarChar, std::string("A"), 0, 0, SqlType::kMaxLength),
       B({2, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0x41, 0, 0, 0, 0, 0})},
      {"null varbinary(max)", Value(TypeId::kVarBinary, SqlValue{}, 0, 0, SqlType::kMaxLength),
       B({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

// time, datetime2 and datetimeoffset: the time in units of the scale in as few bytes as
// it needs, the days since 0001-01-01, a datetimeoffset at UTC with its offset; and a
// parameter in those bytes reads back as the text it was written from.
TEST(ColumnCodecTest, TheNewDateAndTimeTypesTravelExactlyBothWays) {
  struct Case {
    TypeId id;
    int scale;
    const char* text;
    Bytes wire;
  };
  const Case cases[] = {
      {TypeId::kTime, 0, "00:00:01", B({3, 1, 0, 0})},
      {TypeId::kTime, 3, "00:00:01.500", B({4, 0xDC, 0x05, 0, 0})},
      {TypeId::kTime, 7, "00:00:00.0000001", B({5, 1, 0, 0, 0, 0})},
      {TypeId::kTime, 7, "23:59:59.9999999", B({5, 0xFF, 0xBF, 0x69, 0x2A, 0xC9})},
      {TypeId::kDateTime2, 3, "0001-01-02 00:00:00.001", B({7, 1, 0, 0, 0, 1, 0, 0})},
      {TypeId::kDateTime2, 0, "9999-12-31 00:00:00", B({6, 0, 0, 0, 0xDA, 0xB9, 0x37})},
      // UTC goes on the wire: 01:00 at +02:00 is 23:00 of the day before.
      {TypeId::kDateTimeOffset, 0, "0001-01-02 01:00:00 +02:00",
       B({8, 0x70, 0x43, 0x01, 0, 0, 0, 0x78, 0x00})},
      {TypeId::kDateTimeOffset, 0, "0001-01-01 00:00:00 -01:00",
       B({8, 0x10, 0x0E, 0, 0, 0, 0, 0xC4, 0xFF})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Value(c.id, std::string(c.text), 0, c.scale), c.wire);
    ByteWriter info;
    SqlType type{c.id};
    type.scale = c.scale;
    WriteTypeInfo(info, type);
    ASSERT_EQ(info.bytes().size(), 2u);
    EXPECT_EQ(info.bytes()[1], c.scale);
    const std::uint8_t wire_type = info.bytes()[0];
    ASSERT_EQ(DateTime2Bytes(wire_type, c.scale) + 1, static_cast<int>(c.wire.size()));
    EXPECT_EQ(DateTime2ParameterText(wire_type, c.scale, c.wire.data() + 1, c.wire.size() - 1),
              c.text);
  }
  EXPECT_EQ(Value(TypeId::kDateTime2, SqlValue{}, 0, 7), B({0}));
  // A time of day past midnight or an offset beyond 14 hours is no value of the types.
  const Bytes past_midnight = B({0, 0xC0, 0x69, 0x2A, 0xC9});
  EXPECT_THROW(DateTime2ParameterText(kWireTimeN, 7, past_midnight.data(), past_midnight.size()),
               ProtocolError);
  const Bytes far_offset = B({0, 0, 0, 0, 0, 0, 0x4D, 0x03});  // 845 minutes
  EXPECT_THROW(
      DateTime2ParameterText(kWireDateTimeOffsetN, 0, far_offset.data(), far_offset.size()),
      ProtocolError);
}

// One call of sp_executesql by id with the parameters' bytes (name, status, TYPE_INFO and
// value each) after it.
Bytes RpcWith(const Bytes& parameters) {
  Bytes b = B({4, 0, 0, 0, 0xFF, 0xFF, 10, 0, 0, 0});
  b.insert(b.end(), parameters.begin(), parameters.end());
  return b;
}

TEST(RpcTest, ParametersOfEveryKindArriveAsTheTextTheServerReads) {
  struct Case {
    const char* what;
    Bytes parameter;
    sqlserver::Literal::Kind kind;
    std::string text;
    bool national = false;
  };
  const Case cases[] = {
      {"datetimeoffset(7)",
       B({0, 0, 0x2B, 7, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0x2C, 0x01}),  // +05:00 at UTC midnight
       sqlserver::Literal::Kind::kTyped, "0001-01-01 05:00:00.0000000 +05:00"},
      {"time(0)", B({0, 0, 0x29, 0, 3, 0x3B, 0, 0}), sqlserver::Literal::Kind::kTyped, "00:00:59"},
      {"datetime", B({0, 0, 0x6F, 8, 8, 1, 0, 0, 0, 44, 1, 0, 0}), sqlserver::Literal::Kind::kTyped,
       "1900-01-02 00:00:01.000"},
      {"date", B({0, 0, 0x28, 3, 1, 0, 0}), sqlserver::Literal::Kind::kTyped, "0001-01-02"},
      {"datetime2(7) Null", B({0, 0, 0x2A, 7, 0}), sqlserver::Literal::Kind::kNull, ""},
      // xml: no schema collection, a PLP value in UTF-16 after a byte order mark
      {"xml", B({0, 0, 0xF1, 0,    6,    0,   0, 0,   0, 0, 0, 0, 6,
                 0, 0, 0,    0xFF, 0xFE, '<', 0, '/', 0, 0, 0, 0, 0}),
       sqlserver::Literal::Kind::kString, "</", true},
      {"xml with a schema collection",
       B({0, 0, 0xF1, 1, 1, 'd', 0, 1, 'o', 0, 1,   0, 'c', 0, 2, 0,
          0, 0, 0,    0, 0, 0,   2, 0, 0,   0, 'x', 0, 0,   0, 0, 0}),
       sqlserver::Literal::Kind::kString, "x", true},
      {"xml Null", B({0, 0, 0xF1, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}),
       sqlserver::Literal::Kind::kNull, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<RpcCall> calls = ParseRpc(RpcWith(c.parameter));
    ASSERT_EQ(calls.size(), 1u);
    ASSERT_EQ(calls[0].parameters.size(), 1u);
    const sqlserver::Literal& value = calls[0].parameters[0].value;
    EXPECT_EQ(value.kind, c.kind);
    EXPECT_EQ(value.text, c.text);
    EXPECT_EQ(value.national, c.national);
  }
  // A value of the wrong size for its scale is refused whole.
  EXPECT_THROW(ParseRpc(RpcWith(B({0, 0, 0x2A, 7, 7, 0, 0, 0, 0, 0, 0, 0}))), ProtocolError);
  EXPECT_THROW(ParseRpc(RpcWith(B({0, 0, 0x29, 8, 5, 0, 0, 0, 0, 0}))), ProtocolError);
  EXPECT_THROW(ParseRpc(RpcWith(B({0, 0, 0x62, 8, 0, 0, 0}))), ProtocolError);  // sql_variant
}

TEST(ColumnCodecTest, ExpressionsTakeTheNarrowestTypeTheirValuesFit) {
  sqlserver::ResultSet r;
  // The columns carry only a default SqlType, so the choice has to come from the rows: 3 fits an
  // int, while 1 << 40 needs a bigint. The row of NULLs must not change the outcome.
  r.columns = {{"n", SqlType{}}, {"big", SqlType{}}, {"s", SqlType{}}};
  r.rows = {{std::int64_t{3}, std::int64_t{1} << 40, std::string("a")},
            {SqlValue{}, SqlValue{}, SqlValue{}}};
  EXPECT_EQ(WireType(r, 0).id, TypeId::kInt);
  EXPECT_EQ(WireType(r, 1).id, TypeId::kBigInt);
  EXPECT_EQ(WireType(r, 2).id, TypeId::kNVarChar);
  EXPECT_EQ(WireType(r, 2).length, SqlType::kMaxLength);
}

TEST(ServerErrorTest, RefusedRestoreGivesTheCauseThen3013) {
  const auto m = MessagesFor(sqlserver::CommandError<msg::kMediaFamilyMalformedOnRestore>("x"));
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[0].number, 3241);
  EXPECT_EQ(m[0].text.find("RESTORE DATABASE"), std::string::npos);
  EXPECT_EQ(m[1].number, 3013);
  EXPECT_EQ(m[1].severity, 16);
}

// The number is the one the failure was raised with, never one read from its text: an
// error that names no message of the server's is the generic 50000, whatever it says.
TEST(ServerErrorTest, RaisedMessagesGiveTheirNumbers) {
  struct Case {
    Error error;
    int number;
    int severity;
  };
  const Case cases[] = {
      {sqlserver::CommandError<msg::kInvalidObjectName>("x"), 208, 16},
      {sqlserver::IntegrityError<msg::kPrimaryKeyViolation>("t", "t"), 2627, 14},
      {sqlserver::ConversionError<msg::kTruncated>(), 8152, 16},
      {sqlserver::CommandError<msg::kIncorrectSyntaxNear>("x"), 102, 15},
      {Error(-2147217900, "Invalid object name 'x'."), 50000, 16},
  };
  for (const Case& c : cases) {
    const auto m = MessagesFor(c.error);
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].number, c.number) << c.error.Description();
    EXPECT_EQ(m[0].severity, c.severity) << c.error.Description();
    EXPECT_EQ(m[0].text, c.error.Description());
  }
  EXPECT_EQ(MessagesFor(sqlserver::TimeoutError())[0].number, 1222);
}

// With a native number set, the message takes that number and its text passes through unchanged.
// Severity still varies with the case: 195 and 105 give 15, the others 16.
TEST(ServerErrorTest, TheEnginesOwnNumberWinsOverTheText) {
  struct Case {
    long native;
    const char* text;
    int number;
    int severity;
  };
  const Case cases[] = {
      // The text alone would read as 911 ("does not exist").
      {2812, "Could not find stored procedure 'x' (it does not exist).", 2812, 16},
      {195, "'NOSUCH' is not a recognized built-in function name.", 195, 15},
      {105, "Unclosed quotation mark after the character string 'x'.", 105, 15},
      {8134, "Divide by zero error encountered.", 8134, 16},
  };
  for (const Case& c : cases) {
    const auto m = MessagesFor(Error(-2147217900, c.text).SetNativeNumber(c.native));
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].number, c.number) << c.text;
    EXPECT_EQ(m[0].severity, c.severity) << c.text;
    EXPECT_EQ(m[0].text, c.text);
  }
}

// A batch that does not parse names the line where the parser stopped, as a real server's
// message does; the client reads it as the ERROR token's last field.
TEST(ServerErrorTest, AMessageCarriesTheLineOfItsBatch) {
  const struct {
    std::optional<TextPosition> position;
    std::uint32_t line;
  } cases[] = {{TextPosition{12, 3, 5}, 3}, {std::nullopt, 1}};
  for (const auto& c : cases) {
    const Error error = c.position
                            ? sqlserver::SyntaxError<msg::kIncorrectSyntaxNear>(*c.position, "FROM")
                            : sqlserver::CommandError<msg::kIncorrectSyntaxNear>("FROM");
    const std::vector<ServerMessage> m = MessagesFor(error);
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].number, 102);
    EXPECT_EQ(m[0].line, c.line);
    ByteWriter w;
    WriteMessage(w, m[0], "HOST\\QUIRNA");
    const Bytes& b = w.bytes();
    ASSERT_GE(b.size(), 4u);
    const std::uint32_t written = b[b.size() - 4] | (b[b.size() - 3] << 8) |
                                  (b[b.size() - 2] << 16) |
                                  (static_cast<std::uint32_t>(b.back()) << 24);
    EXPECT_EQ(written, c.line);
  }
}

}  // namespace
}  // namespace vesk::tds
