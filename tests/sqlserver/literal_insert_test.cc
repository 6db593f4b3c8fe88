// The literals of an INSERT's VALUES: each converted as the server converts it into the
// column's type, at the edges where a number, a text or a date stops fitting, and rows of
// many literals stored each with its own values.

#include <gtest/gtest.h>

#include "tests/sqlserver/instance_fixture.h"

namespace vesk::sqlserver::testing {
namespace {

using Rows = std::vector<std::vector<std::string>>;

struct Case {
  const char* column;    // as CREATE TABLE declares it
  const char* literal;   // as the INSERT writes it
  const char* expected;  // what SELECT shows, or "!" and part of the error
};

const Case kCases[] = {
    {"int", "2147483647", "2147483647"},
    {"int", "-2147483648", "-2147483648"},
    {"int", "2147483648", "!Arithmetic overflow error converting expression to data type int."},
    {"int", "- 007", "-7"},
    {"int", "1.9", "1"},
    {"int", "99999999999999999999", "!Arithmetic overflow"},
    {"smallint", "-32769",
     "!Arithmetic overflow error converting expression to data type smallint."},
    {"tinyint", "255", "255"},
    {"tinyint", "-1", "!Arithmetic overflow"},
    {"bigint", "-9223372036854775808", "-9223372036854775808"},
    {"bigint", "9223372036854775808", "!Arithmetic overflow"},
    {"bit", "0", "0"},
    {"bit", "-5", "1"},
    {"bit", "123456789012345678901234", "1"},
    {"money", "12.3456", "12.3456"},
    {"money", "-0.5", "-0.5000"},
    {"money", ".0001", "0.0001"},
    {"money", "7.", "7.0000"},
    {"money", "1.23455", "1.2346"},  // a fifth decimal rounds half away from zero
    {"money", "-1.23455", "-1.2346"},
    {"money", "922337203685477.5807", "922337203685477.5807"},
    {"money", "922337203685477.5808", "!Arithmetic overflow"},
    {"money", "12345678901234567", "!Arithmetic overflow"},
    {"money", "1.5E0", "1.5000"},
    {"smallmoney", "214748.3647", "214748.3647"},
    {"smallmoney", "-214748.3648", "-214748.3648"},
    {"smallmoney", "214748.3648", "!Arithmetic overflow"},
    {"float", "1.5E0", "1.5"},
    {"float", "-2.5E-3", "-0.0025"},
    {"float", "3", "3"},
    {"float", "1E400", "!out of the range of computer representation"},
    {"real", "1E39", "!Arithmetic overflow"},
    {"decimal(5,2)", "123.456", "123.46"},
    {"nvarchar(3)", "N'abc'", "abc"},
    {"nvarchar(3)", "N'\xC3\xA9t\xC3\xA9'", "\xC3\xA9t\xC3\xA9"},  // three characters, five bytes
    {"nvarchar(3)", "N'abcd'", "!String or binary data would be truncated in table 'master.dbo.t"},
    {"varchar(3)", "'it''s'", "!column 'v'. Truncated value: 'it''."},
    {"varchar(4)", "'it''s'", "it's"},
    {"nvarchar(max)", "N''", ""},
    {"nchar(4)", "N'ab'", "ab  "},
    {"ntext", "N'long enough'", "long enough"},
    {"nvarchar(10)", "12", "12"},
    {"datetime", "'2009-07-14 16:30:05'", "2009-07-14 16:30:05"},
    {"datetime", "'20090714'", "2009-07-14 00:00:00"},
    {"datetime", "'7/14/2009 4:30 PM'", "2009-07-14 16:30:00"},
    // datetime keeps 1/300 s, shown as milliseconds ending in 0, 3 or 7.
    {"datetime", "'2009-07-14T16:30:05.997'", "2009-07-14 16:30:05.997"},
    {"datetime", "'2009-07-14 16:30:05.001'", "2009-07-14 16:30:05"},
    {"datetime", "'2009-07-14 16:30:05.002'", "2009-07-14 16:30:05.003"},
    {"datetime", "'2009-07-14 16:30:05.005'", "2009-07-14 16:30:05.007"},
    {"datetime", "'2009-07-14 16:30:05.009'", "2009-07-14 16:30:05.010"},
    {"datetime", "'2009-07-14 16:30:05.5'", "2009-07-14 16:30:05.500"},
    {"datetime", "'2009-07-14 16:30:05:5'", "2009-07-14 16:30:05.007"},  // ':' counts ms
    {"datetime", "'2009-12-31 23:59:59.999'", "2010-01-01 00:00:00"},
    {"datetime", "'9999-12-31 23:59:59.997'", "9999-12-31 23:59:59.997"},
    {"datetime", "'9999-12-31 23:59:59.999'", "!out-of-range value"},
    {"datetime", "0.5", "1900-01-01 12:00:00"},
    {"datetime", "1.00001", "1900-01-02 00:00:00.863"},
    {"datetime", "'1753-01-01'", "1753-01-01 00:00:00"},
    {"datetime", "'1752-12-31'", "!out-of-range value"},
    {"datetime", "'2009-02-30'", "!resulted in an out-of-range value"},
    {"datetime", "'2009-02-x'", "!Conversion failed when converting date and/or time"},
    {"datetime", "''", "1900-01-01 00:00:00"},
    {"datetime", "'9999-12-31 23:59:59'", "9999-12-31 23:59:59"},
    {"smalldatetime", "'2009-07-14 16:30:31'", "2009-07-14 16:31:00"},
    {"smalldatetime", "'1900-01-01'", "1900-01-01 00:00:00"},
    {"smalldatetime", "'1899-12-31 23:59'", "!out-of-range value"},
    {"smalldatetime", "'2079-06-06 23:59'", "2079-06-06 23:59:00"},
    {"smalldatetime", "'2079-06-07'", "!out-of-range value"},
    {"smalldatetime", "'2079-07-01'", "!out-of-range value"},
    {"smalldatetime", "'2009-07-14 16:30:29.998'", "2009-07-14 16:30:00"},
    {"smalldatetime", "'2009-07-14 16:30:29.999'", "2009-07-14 16:31:00"},
    {"smalldatetime", "'2009-07-14 23:59:30'", "2009-07-15 00:00:00"},
    {"smalldatetime", "'2079-06-06 23:59:29'", "2079-06-06 23:59:00"},
    {"smalldatetime", "'2079-06-06 23:59:30'", "!out-of-range value"},
    {"date", "'2009-07-14 16:30'", "2009-07-14"},
    {"date", "'1752-12-31'", "1752-12-31"},
    {"date", "'9999-12-31'", "9999-12-31"},
    {"int", "'12'", "12"},
    {"int", "'x'", "!Conversion failed when converting the varchar value 'x' to data type int."},
    {"bit", "'true'", "1"},
    {"int", "NULL", "NULL"},
    {"nvarchar(3)", "NULL", "NULL"},
    {"varbinary(2)", "0x0A0B", "0x0A0B"},
    {"varbinary(2)", "'ab'", "!Implicit conversion from data type varchar to varbinary"},
};

class LiteralInsertTest : public InstanceTest {};

// One instance for every case, a table of its own for each: an instance per case would
// cost the suite seconds of file creation.
TEST_F(LiteralInsertTest, StoresTheValueTheServerWould) {
  for (std::size_t i = 0; i < std::size(kCases); ++i) {
    const Case& c = kCases[i];
    SCOPED_TRACE(std::string(c.column) + " <- " + c.literal);
    const std::string table = "t" + std::to_string(i);
    Run("CREATE TABLE " + table + " (v " + c.column + ")");
    const std::string insert = "INSERT INTO " + table + " VALUES (" + c.literal + ")";
    const std::string expected = c.expected;
    if (expected.front() == '!') {
      ExpectError([&] { Run(insert); }, expected.substr(1));
      EXPECT_EQ(Run("SELECT COUNT(*) FROM " + table), (Rows{{"0"}}));
      continue;
    }
    Run(insert);
    EXPECT_EQ(Run("SELECT v FROM " + table), (Rows{{expected}}));
  }
}

// Every row of one INSERT is converted and bound into the same places as the row before;
// each must keep its own values, Null and longer or shorter texts among them.
TEST_F(LiteralInsertTest, EachRowKeepsItsOwnValues) {
  Run("CREATE TABLE t (id int, name nvarchar(20), at datetime, amount money, note "
      "nvarchar(max))");
  Run("INSERT INTO t (id, name, at, amount, note) VALUES "
      "(1, N'a rather long name', '2009-07-14 16:30:00', 1.5, N'first'), "
      "(2, N'b', NULL, -2, NULL), "
      "(3, NULL, '20100101', 0.0001, N'third, and the longest of the notes'), "
      "(4, N'it''s', '1/2/2011', NULL, N'')");
  EXPECT_EQ(
      Run("SELECT id, name, at, amount, note FROM t ORDER BY id"),
      (Rows{{"1", "a rather long name", "2009-07-14 16:30:00", "1.5000", "first"},
            {"2", "b", "NULL", "-2.0000", "NULL"},
            {"3", "NULL", "2010-01-01 00:00:00", "0.0001", "third, and the longest of the notes"},
            {"4", "it's", "2011-01-02 00:00:00", "NULL", ""}}));
}

// A row that does not convert stops the statement, and none of its rows stays.
TEST_F(LiteralInsertTest, ARowThatDoesNotConvertLeavesNoRow) {
  Run("CREATE TABLE t (id int, name nvarchar(3))");
  ExpectError([&] { Run("INSERT INTO t VALUES (1, N'one'), (2, N'four'), (3, N'six')"); },
              "truncated");
  EXPECT_EQ(Run("SELECT COUNT(*) FROM t"), (Rows{{"0"}}));
}

}  // namespace
}  // namespace vesk::sqlserver::testing
