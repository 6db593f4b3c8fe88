// Values assigned to a column are converted as the server converts them.

#include <gtest/gtest.h>

#include <cctype>

#include "dataaccess/sqlserver/values/date_text.h"
#include "dataaccess/sqlserver/values/types.h"
#include "dataaccess/sqlserver/values/value.h"
#include "dataaccess/value_kinds.h"
#include "platform/error.h"

namespace vesk::sqlserver {
namespace {

// Checks that a value assigned to a typed column is converted, rounded, padded or refused as a
// table of cases says. Each row pairs a column declaration with a Variant and an expected text:
// Declared turns the declaration into a SqlType, ToStorage or AssignStorage converts the value,
// and ToDisplayText renders the result for comparison. A row whose text starts with '!' must throw
// an Error instead. The table is run once into a fresh value and once into slots that already hold
// something. The remaining tests cover reading back to a Variant, round trips of declarations, and
// literals that carry their own type.
struct Case {
  const char* column;  // the declaration as CREATE TABLE writes it
  Variant value;
  std::string expected;  // display text of the stored value, or "!" + part of the error
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter; without it a Case
// would be dumped as raw bytes. The value itself is left out, since one row holds 10,000
// characters.
void PrintTo(const Case& c, std::ostream* out) {
  *out << c.column << " <- " << vesk::FactsOf(c.value.kind()).name;
}

// Splits a declaration into the name and arguments that FromSql takes. An argument that is not
// written stays nullopt, which leaves the default to FromSql: a bare "nvarchar" gets length 1. The
// name must be one FromSql accepts, because its result is dereferenced directly.
SqlType Declared(const char* text) {
  std::string s(text);
  std::optional<int> first, second;
  bool max = false;
  std::string name = s;
  if (const std::size_t open = s.find('('); open != std::string::npos) {
    name = s.substr(0, open);
    // Drops both parentheses, so the closing one must be the last character. For "decimal(5,2)"
    // the size is 12 and open is 7, which takes 3 characters from index 8: "5,2".
    const std::string args = s.substr(open + 1, s.size() - open - 2);
    // Tested before the numeric forms because std::stoi throws on "max".
    if (args == "max") {
      max = true;
    } else if (const std::size_t comma = args.find(','); comma != std::string::npos) {
      first = std::stoi(args.substr(0, comma));
      second = std::stoi(args.substr(comma + 1));
    } else {
      // One number means different things by type: a length in nvarchar(5), a fraction scale in
      // time(0). It is passed on as the first argument either way.
      first = std::stoi(args);
    }
  }
  return *SqlType::FromSql(name, first, second, max);
}

// The time defaults to midnight and stops at whole seconds, so rows that need a fraction of a
// second give the value as text.
Date At(int y, unsigned mo, unsigned d, unsigned h = 0, unsigned mi = 0, unsigned s = 0) {
  return Date::FromParts(y, mo, d, h, mi, s);
}

const Case kCases[] = {
    {"int", Variant::Long(42), "42"},
    {"int", Variant::Text(" 17 "), "17"},
    {"int", Variant::Text("1.5"),
     "!Conversion failed when converting the nvarchar value '1.5' to data type int."},
    {"int", Variant::Double(2.9), "2"},
    {"int", Variant::Money(Currency{25000}), "3"},
    {"int", Variant::BigInt(3000000000),
     "!Arithmetic overflow error converting expression to "
     "data type int."},
    {"int", Variant::DateTime(At(2009, 7, 14)),
     "!Operand type clash: datetime is incompatible "
     "with int"},
    {"int", Variant::Null(), "NULL"},
    // Binary to an integer: the rightmost bytes of its size, big-endian.
    {"int", Variant::Binary({0, 0, 0, 5}), "5"},
    {"smallint", Variant::Binary({1, 0xFF, 0xFF}), "-1"},
    {"tinyint", Variant::Binary({1, 0xFE}), "254"},
    {"bigint", Variant::Binary({0x80, 0, 0, 0, 0, 0, 0, 0}), "-9223372036854775808"},
    {"tinyint", Variant::Long(256), "!Arithmetic overflow"},
    {"tinyint", Variant::Integer(-1), "!Arithmetic overflow"},
    {"smallint", Variant::Long(32767), "32767"},
    {"smallint", Variant::Integer(-32768), "-32768"},
    {"smallint", Variant::Byte(255), "255"},
    {"tinyint", Variant::Byte(255), "255"},
    {"bigint", Variant::Text("-9223372036854775808"), "-9223372036854775808"},
    {"bit", Variant::Boolean(true), "1"},
    {"bit", Variant::Long(5), "1"},
    {"bit", Variant::Text("false"), "0"},
    {"bit", Variant::Text("maybe"),
     "!Conversion failed when converting the nvarchar value "
     "'maybe' to data type bit."},
    {"money", Variant::Money(Currency{123456}), "12.3456"},
    {"money", Variant::Double(0.1), "0.1000"},
    {"money", Variant::Text("$1,234.5"), "1234.5000"},
    {"money", Variant::Text("12,x"), "!Cannot convert a char value to money."},
    {"smallmoney", Variant::Long(300000), "!Arithmetic overflow"},
    {"decimal(5,2)", Variant::Text("123.456"), "123.46"},
    {"decimal(5,2)", Variant::Long(1000),
     "!Arithmetic overflow error converting int to data "
     "type numeric."},
    {"decimal(30,10)", Variant::Text("12345678901234567890.0123456789"),
     "12345678901234567890.0123456789"},
    {"numeric(10,0)", Variant::Money(Currency{-15000}), "-2"},
    {"float", Variant::Single(1.5f), "1.5"},
    {"float", Variant::Text("1e3"), "1000"},
    {"real", Variant::Double(1e300), "!Arithmetic overflow"},
    {"datetime", Variant::Text("2009-07-14"), "2009-07-14 00:00:00"},
    {"datetime", Variant::Text("07/14/2009 4:30 PM"), "2009-07-14 16:30:00"},
    {"datetime", Variant::Text("20100103"), "2010-01-03 00:00:00"},
    {"datetime", Variant::DateTime(At(2009, 7, 14, 16, 30)), "2009-07-14 16:30:00"},
    // A day that does not exist is out of range (242); a text of no form fails (241).
    {"datetime", Variant::Text("2009-02-30"),
     "!The conversion of a nvarchar data type to a datetime data type resulted in an "
     "out-of-range value."},
    {"date", Variant::Text("2009-02-30"),
     "!Conversion failed when converting date and/or time from character string."},
    {"datetime", Variant::Text("not a date"),
     "!Conversion failed when converting date and/or "
     "time from character string."},
    {"datetime", Variant::DateTime(At(1700, 1, 1)), "!resulted in an out-of-range value."},
    {"datetime", Variant::Binary({1}),
     "!Operand type clash: varbinary is incompatible with "
     "datetime"},
    {"datetime", Variant::Long(2), "1900-01-03 00:00:00"},
    {"date", Variant::Text("2010-01-03"), "2010-01-03"},
    {"date", Variant::DateTime(At(2009, 7, 14, 16, 30)), "2009-07-14"},
    {"smalldatetime", Variant::Text("2009-07-14 16:30:45"), "2009-07-14 16:31:00"},
    {"datetime2", Variant::DateTime(At(1, 1, 1)), "0001-01-01 00:00:00.0000000"},
    {"datetime2", Variant::DateTime(At(2009, 7, 14, 16, 30)), "2009-07-14 16:30:00.0000000"},
    {"datetime2(2)", Variant::Text("2009-07-14 16:30:00.125"), "2009-07-14 16:30:00.13"},
    {"datetime2", Variant::Long(1), "!Operand type clash: int is incompatible with datetime2"},
    {"time(0)", Variant::DateTime(At(2009, 7, 14, 16, 30, 5)), "16:30:05"},
    {"time", Variant::Double(0.5), "!Operand type clash: float is incompatible with time"},
    {"datetimeoffset(0)", Variant::DateTime(At(2009, 7, 14, 16, 30)), "2009-07-14 16:30:00 +00:00"},
    {"datetimeoffset(3)", Variant::Text("2009-07-14T16:30:00.5-08:00"),
     "2009-07-14 16:30:00.500 -08:00"},
    {"nvarchar(5)", Variant::Text("abc"), "abc"},
    {"nvarchar(5)", Variant::Text("abcde"), "abcde"},
    {"nvarchar(5)", Variant::Text("h\xC3\xA9llo"), "h\xC3\xA9llo"},
    {"nvarchar(5)", Variant::Text("abcdef"), "!String or binary data would be truncated."},
    {"varchar(5)", Variant::Long(12345), "12345"},
    {"nvarchar(10)", Variant::Money(Currency{125000}), "12.50"},
    {"nvarchar(20)", Variant::DateTime(At(2009, 7, 14, 16, 30)), "2009-07-14 16:30:00"},
    {"nvarchar(10)", Variant::Binary({1, 2}),
     "!Operand type clash: varbinary is incompatible "
     "with nvarchar"},
    {"char(4)", Variant::Text("ab"), "ab  "},
    {"nvarchar(max)", Variant::Text(std::string(10000, 'x')), std::string(10000, 'x')},
    {"ntext", Variant::Null(), "NULL"},
    {"varbinary(4)", Variant::Binary({1, 2, 3, 4, 5}),
     "!String or binary data would be "
     "truncated."},
    {"varbinary(4)", Variant::Text("ab"),
     "!Implicit conversion from data type nvarchar to "
     "varbinary is not allowed."},
    {"binary(4)", Variant::Binary({1}), "0x01000000"},
    {"image", Variant::Binary({0xCA, 0xFE}), "0xCAFE"},
    {"uniqueidentifier", Variant::Text("{6f9619ff-8b86-d011-b42d-00c04fc964ff}"),
     "6F9619FF-8B86-D011-B42D-00C04FC964FF"},
    {"uniqueidentifier", Variant::Text("nope"),
     "!Conversion failed when converting from a "
     "character string to uniqueidentifier."},
    {"timestamp", Variant::Binary({0, 0, 0, 0, 0, 0, 0, 1}),
     "!Cannot insert an explicit value into a timestamp column."},
    {"timestamp", Variant::Null(), "!Cannot insert an explicit value into a timestamp column."},
};

// Adds nothing to the base, which supplies GetParam. The plain TESTs below can use the same suite
// name because the instantiation prefix registers these as EveryColumnType/ConversionTest.
class ConversionTest : public ::testing::TestWithParam<Case> {};

TEST_P(ConversionTest, ConvertsAsTheServerDoes) {
  const Case& c = GetParam();
  const SqlType type = Declared(c.column);
  const std::string expected = c.expected;
  // Cut to 40 characters so that the nvarchar(max) row does not flood a failure message.
  SCOPED_TRACE(std::string(c.column) + " <- " + std::string(vesk::FactsOf(c.value.kind()).name) +
               " " + c.value.ToDisplayText().substr(0, 40));
  try {
    const SqlValue stored = ToStorage(c.value, type, "col");
    // Reaching this line means nothing was thrown, so a '!' row fails here and shows what it
    // became. ASSERT returns from the test, which skips the comparison below. The expected text
    // must not be empty, since front() reads its first character.
    ASSERT_NE(expected.front(), '!') << "converted to " << ToDisplayText(stored, type);
    // A stored null is compared as the word NULL and is not passed to ToDisplayText.
    EXPECT_EQ(IsNull(stored) ? "NULL" : ToDisplayText(stored, type), expected);
  } catch (const Error& e) {
    ASSERT_EQ(expected.front(), '!') << "failed: " << e.Description();
    // Looks for the text after the '!' anywhere in the description, so "!Arithmetic overflow"
    // matches the longer message that names the type.
    EXPECT_NE(e.Description().find(expected.substr(1)), std::string::npos) << e.Description();
  }
}

// A row copy converts each value into the slot the row before left: what the slot held
// must not show in the result, and a value that does not convert leaves the slot alone.
TEST_P(ConversionTest, ConvertsIntoAUsedSlotAlike) {
  const Case& c = GetParam();
  const SqlType type = Declared(c.column);
  const std::string expected = c.expected;
  // The old contents differ in type and size so that leftovers would show. Writing "abc" over the
  // 40 p's without shortening the string would leave p's behind, and padding binary(4) from {1}
  // over {9, 9} without clearing it would give 0x01090000 instead of 0x01000000.
  const SqlValue used[] = {SqlValue{}, SqlValue{std::int64_t{7}}, SqlValue{2.5},
                           SqlValue{std::string(40, 'p')}, SqlValue{Bytes{9, 9}}};
  for (const SqlValue& before : used) {
    // A fresh copy for each pass keeps the original to compare with after a failure.
    SqlValue slot = before;
    try {
      AssignStorage(c.value, type, slot, "col");
      ASSERT_NE(expected.front(), '!') << "converted to " << ToDisplayText(slot, type);
      EXPECT_EQ(IsNull(slot) ? "NULL" : ToDisplayText(slot, type), expected);
    } catch (const Error& e) {
      ASSERT_EQ(expected.front(), '!') << "failed: " << e.Description();
      // A refused value must leave both the type and the content of the slot as they were, so a
      // conversion may not write to it before it is sure to succeed. The message is not compared
      // here, as the test above does that.
      EXPECT_EQ(slot, before);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EveryColumnType, ConversionTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           // The index keeps names unique, which GoogleTest requires: several rows
                           // share a column and a kind, such as the texts put into nvarchar(5).
                           std::string name =
                               std::to_string(info.index) + "_" + info.param.column + "_from_" +
                               std::string(vesk::FactsOf(info.param.value.kind()).name);
                           // Test names may hold only letters, digits and underscores, so
                           // "nvarchar(5)" becomes "nvarchar_5_".
                           for (char& c : name) {
                             // The cast matters because isalnum is undefined for a negative char.
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

// What a reader gets back: the kinds ADO gives for each type.
TEST(ConversionTest, ReadsBackAsTheObjectModelKinds) {
  struct ReadCase {
    const char* column;
    Variant assigned;
    Variant read;
  };
  // The column decides the kind that comes back, not the value assigned: a Long put into a
  // smallint reads as an Integer. Times and offsets come back as text, and a datetime2 loses its
  // fraction, so 10:00:01.5 reads as 10:00:01. The decimal 12345 at scale 4 is 1.2345, stored at
  // scale 2 as 123, that is 1.23.
  const ReadCase cases[] = {
      {"int", Variant::Integer(7), Variant::Long(7)},
      {"smallint", Variant::Long(7), Variant::Integer(7)},
      {"tinyint", Variant::Long(7), Variant::Byte(7)},
      {"bit", Variant::Long(1), Variant::Boolean(true)},
      {"money", Variant::Text("1.25"), Variant::Money(Currency{12500})},
      {"datetime", Variant::Text("2009-07-14"), Variant::DateTime(At(2009, 7, 14))},
      {"date", Variant::Text("2009-07-14 10:00"), Variant::DateTime(At(2009, 7, 14))},
      {"real", Variant::Double(0.5), Variant::Single(0.5f)},
      {"nvarchar(3)", Variant::Long(12), Variant::Text("12")},
      {"datetime2(3)", Variant::Text("2009-07-14 10:00:01.5"),
       Variant::DateTime(At(2009, 7, 14, 10, 0, 1))},
      {"time(1)", Variant::Text("10:00:01.25"), Variant::Text("10:00:01.3")},
      {"datetimeoffset(0)", Variant::Text("2009-07-14 10:00 +01:00"),
       Variant::Text("2009-07-14 10:00:00 +01:00")},
      // Decimals come back exactly, with the column's precision and scale.
      {"decimal(28,4)", Variant::Decimal(DecimalValue::Of(PowerOfTen(28) - 1, 28, 4)),
       Variant::Decimal(DecimalValue::Of(PowerOfTen(28) - 1, 28, 4))},
      {"numeric(38,0)", Variant::Decimal(DecimalValue::Of(1 - PowerOfTen(28), 28, 0)),
       Variant::Decimal(DecimalValue::Of(1 - PowerOfTen(28), 38, 0))},
      {"decimal(10,2)", Variant::Text("1.5"), Variant::Decimal(DecimalValue::Of(150, 10, 2))},
      {"decimal(10,2)", Variant::Decimal(DecimalValue::Of(12345, 28, 4)),
       Variant::Decimal(DecimalValue::Of(123, 10, 2))},
      {"nvarchar(40)", Variant::Decimal(DecimalValue::Of(-5, 28, 3)), Variant::Text("-0.005")},
      {"uniqueidentifier", Variant::Text("6f9619ff-8b86-d011-b42d-00c04fc964ff"),
       Variant::Text("{6F9619FF-8B86-D011-B42D-00C04FC964FF}")},
  };
  for (const ReadCase& c : cases) {
    const SqlType type = Declared(c.column);
    EXPECT_EQ(ToVariant(ToStorage(c.assigned, type), type), c.read)
        << c.column << " " << c.assigned.ToDisplayText();
  }
  // A decimal that needs more digits than the column has is refused, not cut.
  EXPECT_THROW(ToStorage(Variant::Decimal(DecimalValue::Of(PowerOfTen(28) - 1, 28, 0)),
                         Declared("decimal(27,0)")),
               Error);
}

TEST(ConversionTest, DeclarationsRoundTrip) {
  for (const char* column : {"int", "nvarchar(50)", "nvarchar(max)", "decimal(10,2)", "char(1)",
                             "varbinary(max)", "timestamp", "money", "datetime", "float", "time(0)",
                             "datetime2(7)", "datetimeoffset(3)"}) {
    const SqlType type = Declared(column);
    EXPECT_EQ(SqlType::FromDeclaration(type.Declaration()), type) << column;
    // Entries must be spelled as ToSql writes them, with the scale given: a bare "datetime2" would
    // come back as "datetime2(7)".
    EXPECT_EQ(type.ToSql(), column);
  }
  // Synonyms and omitted arguments do not return as they were written, so they are checked apart
  // from the loop.
  EXPECT_EQ(Declared("rowversion").Name(), "timestamp");
  EXPECT_EQ(Declared("float(24)").Name(), "real");
  EXPECT_EQ(Declared("nvarchar").length, 1);
  EXPECT_EQ(Declared("datetime2").ToSql(), "datetime2(7)");
}

// A date, time or uniqueidentifier that arrived typed (an RPC parameter) converts as a
// value of its type, whatever the session's DATEFORMAT, where the same text as a string
// would be reread.
TEST(ConversionTest, TypedParametersConvertAsValuesOfTheirType) {
  // Under dmy the string '2024-02-03' assigned to a datetime would be read as 2 March. The rows
  // expect 3 February, and both numbers are valid months, so a wrong reading would give a
  // different date rather than an error.
  const DateOrderScope dmy(DateOrder::kDmy);
  struct TypedCase {
    const char* sent_as;
    const char* text;
    const char* column;
    std::string expected;
  };
  // For the second datetime rounding row, .9981 s times 300 is 299.43, which rounds to 299 ticks,
  // or .99667 s, shown as .997. A time put into a datetime2 takes the day 1900-01-01.
  const TypedCase cases[] = {
      {"datetime", "2024-02-03 10:00:00.000", "datetime", "2024-02-03 10:00:00"},
      // A datetime keeps 1/300 s: .1234567 is 37 ticks, shown as .123.
      {"datetime2(7)", "2024-02-03 10:00:00.1234567", "datetime", "2024-02-03 10:00:00.123"},
      {"datetime2(7)", "2024-02-03 10:00:00.9981000", "datetime", "2024-02-03 10:00:00.997"},
      {"datetime2(7)", "2024-02-03 10:00:00.1234567", "datetime2(3)", "2024-02-03 10:00:00.123"},
      {"datetime2(7)", "2024-02-03 10:00:00.1234567", "nvarchar(40)",
       "2024-02-03 10:00:00.1234567"},
      {"datetime", "2024-02-03 10:00:00.000", "nvarchar(40)", "2024-02-03 10:00:00"},
      {"date", "2024-02-03", "smalldatetime", "2024-02-03 00:00:00"},
      {"datetimeoffset(0)", "2024-02-03 10:00:00 +01:00", "date", "2024-02-03"},
      {"time(7)", "10:00:00.0000001", "datetime2(7)", "1900-01-01 10:00:00.0000001"},
      {"datetime2(7)", "2024-02-03 10:00:00.0000000", "int",
       "!Operand type clash: datetime2 is incompatible with int"},
      {"date", "2024-02-03", "time", "!Operand type clash: date is incompatible with time"},
      {"money", "12.3456", "nvarchar(10)", "12.35"},
      {"money", "2.5000", "int", "3"},  // money rounds, a decimal would truncate
      {"smallmoney", "-1.2500", "money", "-1.2500"},
      {"uniqueidentifier", "6F9619FF-8B86-D011-B42D-00C04FC964FF", "nvarchar(36)",
       "6F9619FF-8B86-D011-B42D-00C04FC964FF"},
      {"uniqueidentifier", "6F9619FF-8B86-D011-B42D-00C04FC964FF", "int",
       "!Operand type clash: uniqueidentifier is incompatible with int"},
  };
  for (const TypedCase& c : cases) {
    SCOPED_TRACE(std::string(c.sent_as) + " into " + c.column);
    Literal literal;
    literal.kind = Literal::Kind::kTyped;
    literal.text = c.text;
    // The text alone does not say how it is to be read; the typed kind and this type together make
    // it a value rather than a string.
    literal.typed_as = Declared(c.sent_as);
    const SqlType column = Declared(c.column);
    if (c.expected.starts_with("!")) {
      try {
        LiteralToStorage(literal, column);
        // Reached only when nothing was thrown. It records a failure without leaving the loop, so
        // the later rows still run.
        ADD_FAILURE() << "no error";
      } catch (const Error& e) {
        EXPECT_NE(e.Description().find(c.expected.substr(1)), std::string::npos) << e.Description();
        // 206 is the server's number for an operand type clash, the one error the '!' rows here
        // expect. A row refused for another reason would need its own number.
        EXPECT_EQ(e.NativeNumber(), 206);
      }
      continue;
    }
    // Outside the try, so an Error on a row that should convert leaves the loop and fails the
    // whole test.
    EXPECT_EQ(ToDisplayText(LiteralToStorage(literal, column), column), c.expected);
  }
}

}  // namespace
}  // namespace vesk::sqlserver
