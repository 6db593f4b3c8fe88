// time, datetime2 and datetimeoffset: columns, conversions from text under every
// DATEFORMAT, CAST and CONVERT with their styles, and the date functions, exact to 100 ns
// and with the server's messages.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string_view>

#include "dataaccess/sqlserver/errors.h"
#include "tests/sqlserver/instance_fixture.h"

namespace vesk::sqlserver::testing {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// gtest builds a new fixture for each test, so each starts with its own instance and its own Vesk
// database. Value and NumberOf go through Run, which opens a new session per call: a SET option
// lasts only for its own batch, so the tests put SET and SELECT in one string.
class DateTime2Test : public InstanceTest {
 protected:
  void SetUp() override { CreateDatabase("Vesk"); }

  // Returns the first value of the single row the batch must give over all its results, with a SQL
  // NULL as "NULL". The row check does not stop the function, so an empty result needs its own
  // guard before rows[0][0] is read.
  std::string Value(const std::string& sql) {
    const Rows rows = Run(sql, "Vesk");
    EXPECT_EQ(rows.size(), 1u) << sql;
    return rows.empty() || rows[0].empty() ? "" : rows[0][0];
  }

  // Checks that the error's description contains `text` and returns its NativeNumber, where the
  // shared ExpectError returns Number. With no error it records a failure and returns 0, a number
  // no case expects.
  long NumberOf(const std::string& sql, const std::string& text) {
    try {
      Run(sql, "Vesk");
    } catch (const Error& e) {
      EXPECT_NE(e.Description().find(text), std::string::npos) << e.Description();
      return e.NativeNumber();
    }
    ADD_FAILURE() << "no error from " << sql;
    return 0;
  }
};

TEST_F(DateTime2Test, ColumnsKeepTheirScaleAndEveryDigitOfIt) {
  Run("CREATE TABLE t (id int PRIMARY KEY, t7 time, t0 time(0), d3 datetime2(3), d7 datetime2, "
      "o2 datetimeoffset(2), d date)",
      "Vesk");
  EXPECT_EQ(Run("SELECT COLUMN_NAME, DATA_TYPE, DATETIME_PRECISION FROM "
                "INFORMATION_SCHEMA.COLUMNS WHERE TABLE_NAME = 't' AND COLUMN_NAME <> 'id'",
                "Vesk"),
            (Rows{{"t7", "time", "7"},
                  {"t0", "time", "0"},
                  {"d3", "datetime2", "3"},
                  {"d7", "datetime2", "7"},
                  {"o2", "datetimeoffset", "2"},
                  {"d", "date", "0"}}));
  // Digits past a column's scale are rounded, half up: .1235 in d3 becomes .124 and .555 in o2
  // becomes .56. In t0, 23:59:59.5 rounds up to midnight and wraps to 00:00:00.
  Run("INSERT INTO t VALUES (1, '12:34:56.1234567', '23:59:59.5', '2024-02-29 12:00:00.1235', "
      "'0001-01-01', '2024-02-29T12:00:00.555+05:30', '2024-02-29')",
      "Vesk");
  // This row's t0 also reads 00:00:00, but because .4 rounds down. Its d7 holds the last 100 ns of
  // year 9999, which must come back without a carry.
  Run("INSERT INTO t VALUES (2, '00:00', '00:00:00.4', '9999-12-31 23:59:59.999', "
      "'9999-12-31 23:59:59.9999999', '2024-01-01 00:00 -14:00', '0001-01-01')",
      "Vesk");
  EXPECT_EQ(Run("SELECT t7, t0, d3, d7, o2, d FROM t ORDER BY id", "Vesk"),
            (Rows{{"12:34:56.1234567", "00:00:00", "2024-02-29 12:00:00.124",
                   "0001-01-01 00:00:00.0000000", "2024-02-29 12:00:00.56 +05:30", "2024-02-29"},
                  {"00:00:00.0000000", "00:00:00", "9999-12-31 23:59:59.999",
                   "9999-12-31 23:59:59.9999999", "2024-01-01 00:00:00.00 -14:00", "0001-01-01"}}));
  // Held at one width, a column compares in time order.
  EXPECT_EQ(Run("SELECT id FROM t WHERE d7 > '2000-01-01'", "Vesk"), (Rows{{"2"}}));
  // A plain comparison of texts would also return row 1, as the 2 of 12:34 sorts before the colon
  // of 1:00. Only a comparison as times leaves row 2 alone.
  EXPECT_EQ(Run("SELECT id FROM t WHERE t7 < '1:00'", "Vesk"), (Rows{{"2"}}));
}

TEST_F(DateTime2Test, ReadsTextAsTheServerDoesUnderEachDateFormat) {
  struct Case {
    const char* dateformat;
    const char* text;
    const char* type;
    const char* held;  // nullptr: refused with 241
  };
  // The same 03/02/2024 is 3 February under dmy and 2 March under mdy. The refused texts each
  // break one rule: more than seven fraction digits, a day the month lacks, hour 24, an offset
  // beyond 14:00, or no date at all. An empty text is not refused but gives 1900-01-01.
  const Case cases[] = {
      // YYYY-MM-DD is ISO 8601 for the new types and date, whatever the order.
      {"mdy", "2024-02-03", "datetime2(0)", "2024-02-03 00:00:00"},
      {"dmy", "2024-02-03", "datetime2(0)", "2024-02-03 00:00:00"},
      {"ydm", "2024-02-03 10:00", "datetimeoffset(0)", "2024-02-03 10:00:00 +00:00"},
      {"dmy", "2024-02-03", "date", "2024-02-03"},
      {"dmy", "03/02/2024 10:00:01.5", "datetime2(1)", "2024-02-03 10:00:01.5"},
      {"mdy", "03/02/2024", "datetime2(0)", "2024-03-02 00:00:00"},
      {"dmy", "20240203", "datetime2(0)", "2024-02-03 00:00:00"},
      {"mdy", "2024-02-29T23:59:59.99999995", "datetime2", nullptr},  // eight digits
      {"mdy", "2024-02-30", "datetime2", nullptr},
      {"mdy", "2024-02-29 24:00", "datetime2", nullptr},
      {"mdy", "12:00 +15:00", "datetimeoffset", nullptr},
      {"mdy", "nonsense", "time", nullptr},
      {"mdy", "1:02:03 PM", "time(0)", "13:02:03"},
      {"mdy", "2024-02-29 01:02:03.25", "time(1)", "01:02:03.3"},  // the time part, rounded
      {"mdy", "2024-02-29 01:02:03Z", "datetimeoffset(0)", "2024-02-29 01:02:03 +00:00"},
      {"mdy", "", "datetime2(0)", "1900-01-01 00:00:00"},
      {"mdy", "0001-01-01 00:00:00", "datetime2(0)", "0001-01-01 00:00:00"},
      // Rounding carries into the next day, and wraps a time.
      {"mdy", "2024-02-29 23:59:59.9", "datetime2(0)", "2024-03-01 00:00:00"},
      {"mdy", "23:59:59.9999999", "time(3)", "00:00:00.000"},
  };
  for (const Case& c : cases) {
    const std::string sql =
        fmt::format("SET DATEFORMAT {}; SELECT CAST('{}' AS {})", c.dateformat, c.text, c.type);
    SCOPED_TRACE(sql);
    if (c.held == nullptr) {
      EXPECT_EQ(NumberOf(sql, "Conversion failed when converting date and/or time"), 241);
    } else {
      EXPECT_EQ(Value(sql), c.held);
    }
  }
}

TEST_F(DateTime2Test, ConvertsBetweenTheDateAndTimeTypes) {
  // Going to date cuts the time off, so 23:59:59.99 stays on the 29th, but going to a smaller
  // scale rounds: .1234567 becomes .1235 in time(4). A part the source lacks is filled in:
  // 1900-01-01 for the date, midnight for the time, +00:00 for the offset.
  const std::pair<const char*, const char*> cases[] = {
      {"CAST(CAST('2024-02-29 23:59:59.99' AS datetime2) AS date)", "2024-02-29"},
      {"CAST(CAST('12:30' AS time) AS datetime2(0))", "1900-01-01 12:30:00"},
      {"CAST(CAST('2024-02-29' AS date) AS datetimeoffset(0))", "2024-02-29 00:00:00 +00:00"},
      // An offset is dropped, the local time kept.
      {"CAST(CAST('2024-02-29 10:00 +02:00' AS datetimeoffset) AS datetime2(0))",
       "2024-02-29 10:00:00"},
      {"CAST(CAST('2024-02-29 10:00:00.1234567' AS datetime2) AS time(4))", "10:00:00.1235"},
      {"CAST(CAST('2024-02-29 10:11:12' AS datetime) AS datetime2)", "2024-02-29 10:11:12.0000000"},
      {"CAST(CAST('2024-02-29 10:11:12.5' AS datetime2) AS smalldatetime)", "2024-02-29 10:11:00"},
      {"CAST(CAST('2024-02-29' AS datetime2) AS nvarchar(40))", "2024-02-29 00:00:00.0000000"},
  };
  for (const auto& [expression, held] : cases) {
    SCOPED_TRACE(expression);
    EXPECT_EQ(Value(std::string("SELECT ") + expression), held);
  }
  EXPECT_EQ(NumberOf("SELECT CAST(CAST('2024-02-29' AS date) AS time)",
                     "Explicit conversion from data type date to time is not allowed."),
            529);
  EXPECT_EQ(NumberOf("SELECT CAST(1 AS datetime2)",
                     "Explicit conversion from data type int to datetime2 is not allowed."),
            529);
  // 0001-01-01 is a real date, but datetime begins at 1753, so the error is 242 for the range and
  // not 241 for the text.
  EXPECT_EQ(NumberOf("SELECT CAST('0001-01-01' AS datetime)", "out-of-range"), 242);
  // Seven nines rounded to six digits carry into year 10000, which datetime2 cannot hold. A time
  // at the same edge wraps instead, as it has no day to carry into.
  EXPECT_EQ(NumberOf("SELECT CAST('9999-12-31 23:59:59.9999999' AS datetime2(6))", "out-of-range"),
            242);
  // A datetimeoffset's range holds at UTC too.
  EXPECT_EQ(NumberOf("SELECT CAST('0001-01-01 00:00 +14:00' AS datetimeoffset)", "out-of-range"),
            242);
  // Midnight at -14:00 is 14:00 UTC on the same day, so this value fits. With +14:00, just above,
  // UTC falls at 10:00 on the day before year 1 begins.
  EXPECT_EQ(Value("SELECT CAST('0001-01-01 00:00 -14:00' AS datetimeoffset(0))"),
            "0001-01-01 00:00:00 -14:00");
}

TEST_F(DateTime2Test, ConvertWritesAndReadsTheStylesUsersUse) {
  // Style 127 writes a datetimeoffset at UTC: 01:02:03.5 less 5:30 is 19:32:03.5 the day before,
  // marked Z. Styles 126 and 120 keep the local time and print the offset. A datetime on a whole
  // second shows .000 in style 121 but no fraction in 126, while datetime2(3) shows three digits
  // in both.
  const std::pair<const char*, const char*> cases[] = {
      {"CONVERT(varchar, CAST('20240229 13:14:15' AS datetime), 102)", "2024.02.29"},
      {"CONVERT(varchar, CAST('20240229 13:14:15' AS datetime), 103)", "29/02/2024"},
      {"CONVERT(varchar, CAST('20240229 13:14:15' AS datetime), 104)", "29.02.2024"},
      {"CONVERT(varchar, CAST('20240229 13:14:15' AS datetime), 111)", "2024/02/29"},
      {"CONVERT(varchar, CAST('20240229 13:14:15' AS datetime), 112)", "20240229"},
      {"CONVERT(varchar, CAST('20240229 13:14:15' AS datetime), 120)", "2024-02-29 13:14:15"},
      {"CONVERT(varchar, CAST('20240229 13:14:15' AS datetime), 121)", "2024-02-29 13:14:15.000"},
      {"CONVERT(varchar, CAST('20240229 13:14:15' AS datetime), 126)", "2024-02-29T13:14:15"},
      {"CONVERT(varchar(40), CAST('2024-02-29 13:14:15.5' AS datetime2(3)), 121)",
       "2024-02-29 13:14:15.500"},
      {"CONVERT(varchar(40), CAST('2024-02-29 13:14:15.5' AS datetime2(3)), 126)",
       "2024-02-29T13:14:15.500"},
      {"CONVERT(varchar(40), CAST('2024-02-29 01:02:03.5 +05:30' AS datetimeoffset(1)), 127)",
       "2024-02-28T19:32:03.5Z"},
      {"CONVERT(varchar(40), CAST('2024-02-29 01:02:03 -01:00' AS datetimeoffset(0)), 126)",
       "2024-02-29T01:02:03-01:00"},
      {"CONVERT(varchar(40), CAST('2024-02-29 01:02:03 -01:00' AS datetimeoffset(0)), 120)",
       "2024-02-29 01:02:03 -01:00"},
      {"CONVERT(varchar, CAST('2024-02-29' AS date), 120)", "2024-02-29"},
      {"CONVERT(char(6), CAST('2024-02-29' AS date), 112)", "202402"},  // cut, not refused
      {"CONVERT(date, '29/02/2024', 103)", "2024-02-29"},
      {"CONVERT(date, '29.02.2024', 104)", "2024-02-29"},
      {"CONVERT(datetime2(0), '2024/02/29 10:00', 111)", "2024-02-29 10:00:00"},
      {"CONVERT(datetime, '2024-02-03 10:00', 120)", "2024-02-03 10:00:00"},
  };
  for (const auto& [expression, text] : cases) {
    SCOPED_TRACE(expression);
    // Under ydm, so that a style's own order shows.
    EXPECT_EQ(Value(std::string("SET DATEFORMAT ydm; SELECT ") + expression), text);
  }
  EXPECT_EQ(NumberOf("SELECT CONVERT(varchar, GETDATE(), 7)", "is not a valid style number"), 281);
  EXPECT_EQ(NumberOf("SELECT CONVERT(date, '31/12/2024', 101)", "Conversion failed"), 241);
  // An explicit CAST cuts a text that is too long, where an INSERT of the same text into a
  // varchar(3) column is an error.
  EXPECT_EQ(Value("SELECT CAST('abcdef' AS varchar(3))"), "abc");
}

TEST_F(DateTime2Test, DateFunctionsCountAsTheServerCounts) {
  // DATEADD by month or year falls back to the last day of a shorter month: 31 January gives 29
  // February. DATEDIFF counts boundaries crossed, not time passed, so two moments 100 ns apart
  // over New Year differ by 1 year. A datetime moves in ticks of 1/300 s: 502 ms is 150.6 ticks,
  // rounded to 151 and shown as .503, while 999 ms is 299.7, rounded to 300, a full second that
  // reaches the next day.
  const std::pair<const char*, const char*> cases[] = {
      {"DATEADD(month, 1, CAST('2024-01-31' AS date))", "2024-02-29"},
      {"DATEADD(year, -1, CAST('2024-02-29' AS datetime2(0)))", "2023-02-28 00:00:00"},
      {"DATEADD(day, -1, '2024-03-01')", "2024-02-29 00:00:00"},  // a text is a datetime
      {"DATEADD(ns, 150, CAST('2024-01-01' AS datetime2))", "2024-01-01 00:00:00.0000001"},
      {"DATEADD(hour, 25, CAST('23:00' AS time(0)))", "00:00:00"},
      // datetime keeps its ticks, smalldatetime rounds to the minute.
      {"DATEADD(ms, 502, CAST('2024-01-01' AS datetime))", "2024-01-01 00:00:00.503"},
      {"DATEADD(ms, 999, CAST('2024-01-01 23:59:59' AS datetime))", "2024-01-02 00:00:00"},
      {"DATEADD(second, 30, CAST('2024-01-01 10:00' AS smalldatetime))", "2024-01-01 10:01:00"},
      {"DATEADD(minute, 90, CAST('2024-01-01 23:00 +01:00' AS datetimeoffset(0)))",
       "2024-01-02 00:30:00 +01:00"},
      {"DATEDIFF(day, '2024-01-01', '2024-12-31')", "365"},
      {"DATEDIFF(year, '2024-12-31 23:59:59.9999999', '2025-01-01')", "1"},
      {"DATEDIFF(week, '2024-02-24', '2024-02-25')", "1"},  // Saturday to Sunday
      {"DATEDIFF(month, '2024-02-29', '2024-01-31')", "-1"},
      {"DATEDIFF(microsecond, CAST('00:00' AS time), CAST('00:00:00.0000015' AS time))", "1"},
      // Instants with offsets are compared at UTC.
      {"DATEDIFF(hour, CAST('2024-01-01 10:00 +02:00' AS datetimeoffset), "
       "CAST('2024-01-01 10:00 +00:00' AS datetimeoffset))",
       "2"},
      {"DATEPART(weekday, '2024-02-29')", "5"},
      {"DATEPART(dayofyear, '2024-12-31')", "366"},
      {"DATEPART(quarter, '2024-08-01')", "3"},
      {"DATEPART(week, '2024-12-31')", "53"},
      {"DATEPART(iso_week, '2021-01-03')", "53"},
      {"DATEPART(nanosecond, CAST('00:00:00.1234567' AS time))", "123456700"},
      {"DATEPART(tzoffset, CAST('2024-01-01 00:00 -05:30' AS datetimeoffset))", "-330"},
      {"DATENAME(month, '2024-02-29')", "February"},
      {"DATENAME(weekday, '2024-02-29')", "Thursday"},
      {"DATENAME(tz, CAST('2024-01-01 00:00 -05:30' AS datetimeoffset))", "-05:30"},
      {"EOMONTH('2023-02-10')", "2023-02-28"},
      {"EOMONTH(CAST('2024-01-31' AS datetime2), 1)", "2024-02-29"},
      {"DATEPART(day, NULL)", "NULL"},
  };
  for (const auto& [expression, text] : cases) {
    SCOPED_TRACE(expression);
    EXPECT_EQ(Value(std::string("SELECT ") + expression), text);
  }
  // With Monday as day 1, Thursday is 4; the table above has 5 for the same date, as its week
  // starts on Sunday.
  EXPECT_EQ(Value("SET DATEFIRST 1; SELECT DATEPART(weekday, '2024-02-29')"), "4");

  struct Failure {
    const char* sql;
    const char* text;
    long number;
  };
  // Here 9810 means the type does not support the part asked for, 517 that DATEADD leaves the
  // type's range, and 242 that a conversion does. One edge shows both: 2079-06-06 23:59:30 rounds
  // up to 7 June, giving 517 through DATEADD and 242 through CAST. DATEDIFF returns an int, which
  // holds only about 2.1 seconds of nanoseconds.
  const Failure failures[] = {
      {"SELECT DATEPART(hour, CAST('2024-01-01' AS date))", "is not supported by date function",
       9810},
      {"SELECT DATEADD(day, 1, CAST('12:00' AS time))", "is not supported by date function", 9810},
      {"SELECT DATEADD(year, 1, CAST('9999-01-01' AS datetime2))", "caused an overflow", 517},
      {"SELECT DATEADD(day, -1, CAST('0001-01-01' AS date))", "caused an overflow", 517},
      // The rounding to the minute may carry past the last day smalldatetime holds.
      {"SELECT DATEADD(second, 30, CAST('2079-06-06 23:59' AS smalldatetime))",
       "caused an overflow", 517},
      {"SELECT CAST('2079-06-06 23:59:30' AS smalldatetime)", "out-of-range", 242},
      {"SELECT DATEADD(ms, 999, CAST('9999-12-31 23:59:59' AS datetime))", "caused an overflow",
       517},
      {"SELECT DATEDIFF(ns, '2000-01-01', '2024-01-01')", "resulted in an overflow", 535},
      {"SELECT DATEADD(fortnight, 1, GETDATE())", "is not a recognized dateadd option", 155},
      {"SELECT DATEPART(day, 'not a date')", "Conversion failed", 241},
      {"SELECT EOMONTH(1, 2, 3)", "requires 2 argument(s)", 174},
      {"SELECT CAST('2024-01-01' AS datetime2(8))", "Specified scale 8 is invalid.", 1002},
  };
  for (const Failure& f : failures) {
    SCOPED_TRACE(f.sql);
    EXPECT_EQ(NumberOf(f.sql, f.text), f.number);
  }
}

TEST_F(DateTime2Test, FormatWritesDatesByTheDotNetPatternsOfEnUs) {
  // A single letter is a standard pattern and a longer text a custom one, so 'd' gives 2/29/2024
  // while the lone d in 'ddd d MMM' gives the day, 29. In custom patterns MM is the month and mm
  // the minute, quoted text is copied as it stands, and F drops trailing zeros: 's.FFF' gives 5.5,
  // not 5.500.
  const std::pair<const char*, const char*> cases[] = {
      {"FORMAT(CAST('2024-02-29 13:04:05.1234567 +05:30' AS datetimeoffset), "
       "'yyyy-MM-dd HH:mm:ss.fff zzz')",
       "2024-02-29 13:04:05.123 +05:30"},
      {"FORMAT(CAST('2024-02-29' AS date), 'D')", "Thursday, February 29, 2024"},
      {"FORMAT(CAST('2024-02-29' AS date), 'd', 'en-US')", "2/29/2024"},
      {"FORMAT(CAST('2024-02-29 13:04:05' AS datetime2), 'dd/MM/yy h:mm tt')", "29/02/24 1:04 PM"},
      {"FORMAT(CAST('2024-02-29 13:04:05.5' AS datetime2), 'o')", "2024-02-29T13:04:05.5000000"},
      {"FORMAT(CAST('2024-02-29' AS date), 'ddd d MMM, \"week\" yyyy')", "Thu 29 Feb, week 2024"},
      {"FORMAT(CAST('2024-02-29 13:04:05.5' AS datetime2), 's.FFF')", "5.5"},
      {"FORMAT(CAST('2024-02-29' AS date), 'Q')", "NULL"},  // no such pattern
      {"FORMAT(CAST(NULL AS date), 'd')", "NULL"},
  };
  for (const auto& [expression, text] : cases) {
    SCOPED_TRACE(expression);
    EXPECT_EQ(Value(std::string("SELECT ") + expression), text);
  }
  // Refused rather than written in a form the server would not give.
  ExpectError([&] { Run("SELECT FORMAT(1, 'N')", "Vesk"); },
              "formats the date and time types only");
  ExpectError([&] { Run("SELECT FORMAT(GETDATE(), 'd', 'de-DE')", "Vesk"); }, "en-US only");
  ExpectError([&] { Run("SELECT FORMAT(CAST('00:00' AS time), 'hh')", "Vesk"); },
              "does not format the time type");
}

TEST_F(DateTime2Test, TheClocksGiveTheirTypesAndDigits) {
  // Matches a text against a pattern of the same length, as a clock's value cannot be known
  // beforehand: 9 stands for any digit, ? for any character, and the rest for itself. So
  // "9999-99-99 99:99:00" demands seconds of 00.
  const auto looks_like = [](const std::string& text, std::string_view pattern) {
    if (text.size() != pattern.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
      const bool digit = text[i] >= '0' && text[i] <= '9';
      if (pattern[i] == '9' ? !digit : (pattern[i] != '?' && text[i] != pattern[i])) return false;
    }
    return true;
  };
  const Rows rows =
      Run("SELECT SYSDATETIME(), SYSUTCDATETIME(), SYSDATETIMEOFFSET(), GETUTCDATE()", "Vesk");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_TRUE(looks_like(rows[0][0], "9999-99-99 99:99:99.9999999")) << rows[0][0];
  EXPECT_TRUE(looks_like(rows[0][1], "9999-99-99 99:99:99.9999999")) << rows[0][1];
  EXPECT_TRUE(looks_like(rows[0][2], "9999-99-99 99:99:99.9999999 ?99:99")) << rows[0][2];
  // A datetime: its 1/300 s ticks, shown unless the clock is on a whole second.
  const auto datetime_like = [&](const std::string& text) {
    // Ticks of 1/300 s shown in milliseconds end in 0, 3 or 7: one is 3.33, shown as 3, two are
    // 6.67, shown as 7, and three are 10. A whole second shows no fraction, hence the first
    // pattern.
    return looks_like(text, "9999-99-99 99:99:99") ||
           (looks_like(text, "9999-99-99 99:99:99.999") &&
            std::string_view("037").find(text.back()) != std::string_view::npos);
  };
  EXPECT_TRUE(datetime_like(rows[0][3])) << rows[0][3];
  // The defaults of t, o and sd return another type than their column's, and at keeps three of
  // SYSDATETIME's seven digits, so filling in a default must convert as storing a value does.
  Run("CREATE TABLE stamped (id int, at datetime2(3) DEFAULT SYSDATETIME(), "
      "t time(0) DEFAULT GETDATE(), o datetimeoffset(7) DEFAULT SYSDATETIME(), "
      "dt datetime DEFAULT GETDATE(), sd smalldatetime DEFAULT CURRENT_TIMESTAMP)",
      "Vesk");
  Run("INSERT INTO stamped (id) VALUES (1)", "Vesk");
  const Rows stamped = Run("SELECT at, t, o, dt, sd FROM stamped", "Vesk");
  // at(0) throws if the row is missing, where [0] would be undefined; the message's own [0] is
  // evaluated only after at(0) has succeeded.
  EXPECT_TRUE(looks_like(stamped.at(0)[0], "9999-99-99 99:99:99.999")) << stamped[0][0];
  EXPECT_TRUE(looks_like(stamped.at(0)[1], "99:99:99")) << stamped[0][1];
  // SYSDATETIME carries no offset, so the column takes +00:00 whatever the machine's time zone,
  // and the pattern can name it in full.
  EXPECT_TRUE(looks_like(stamped.at(0)[2], "9999-99-99 99:99:99.9999999 +00:00")) << stamped[0][2];
  EXPECT_TRUE(datetime_like(stamped.at(0)[3])) << stamped[0][3];
  EXPECT_TRUE(looks_like(stamped.at(0)[4], "9999-99-99 99:99:00")) << stamped[0][4];
}

}  // namespace
}  // namespace vesk::sqlserver::testing
