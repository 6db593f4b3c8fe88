// The run's OLE DB strings as each driver's ODBC string, and where the login comes from.

#include <gtest/gtest.h>
#include <sqlext.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "dataaccess/odbc/driver_connection_string.h"
#include "dataaccess/odbc/sql_literal.h"
#include "platform/error.h"
#include "tests/support/test_support.h"

namespace vesk::odbc {
namespace {

// Exercises three parts of the ODBC layer with no server running: turning an OLE DB string plus
// OdbcSettings into a driver's own string, filling those settings from environment variables, and
// writing Variant values as SQL literals. The case tables compare whole strings, so keyword order,
// bracing and digits are all fixed by them. The settings test works on process-wide variables, and
// its steps depend on each other's order: a variable left set would change the next read.
constexpr const char* kData =
    "Provider=sqloledb;Server=.\\QUIRNA;AttachDBFilename=/srv/holb/Vesk.mdf;Database=Vesk;"
    "Trusted_Connection=Yes;";
// Provider and DataTypeCompatibility appear in none of the expected strings: the translation drops
// them. With no AttachDBFilename here, that keyword is absent from the results too.
constexpr const char* kMaster =
    "Provider=MSOLEDBSQL;Server=.\\QUIRNA;Database=master;Trusted_Connection=Yes;"
    "DataTypeCompatibility=80;";

// The login cases show that UID and PWD take the place of Trusted_Connection, although the OLE DB
// string still asks for a trusted connection.
TEST(DriverConnectionString, TranslatesTheRunsStrings) {
  OdbcSettings login;
  login.login = "vesk";
  // The semicolon and equals sign would end the value early if written bare; inside braces they
  // arrive as PWD={p;w=x}.
  login.password = "p;w=x";
  OdbcSettings at_port;
  at_port.address = "127.0.0.1,41000";
  // The same setting becomes Encryption={off} for FreeTDS and Encrypt={no} for Microsoft's driver.
  // Left unset, FreeTDS gets no keyword at all and Microsoft's driver gets Encrypt={yes}.
  at_port.encrypt = "no";
  OdbcSettings british;
  british.language = "British";
  struct Case {
    const char* what;
    const char* ole_db;
    const char* driver;
    OdbcSettings settings;
    const char* expected;
  };
  // In the last case the path /a};UID=sa;x/Vesk.mdf has its closing brace doubled, so the driver
  // reads on to the final single brace and UID=sa stays part of the file name.
  const Case cases[] = {
      {"FreeTDS, trusted, through the browser",
       kData,
       "FreeTDS",
       {},
       "Driver={FreeTDS};Server={localhost\\QUIRNA};Database={Vesk};"
       "AttachDBFilename={/srv/holb/Vesk.mdf};Trusted_Connection={Yes};TDS_Version={7.4};"
       "ClientCharset={UTF-8};PacketSize={32767};"},
      {"FreeTDS, a SQL login", kMaster, "FreeTDS", login,
       "Driver={FreeTDS};Server={localhost\\QUIRNA};Database={master};UID={vesk};"
       "PWD={p;w=x};TDS_Version={7.4};ClientCharset={UTF-8};PacketSize={32767};"},
      {"FreeTDS at a port, no encryption", kMaster, "FreeTDS", at_port,
       "Driver={FreeTDS};Server={127.0.0.1};Port={41000};Database={master};"
       "Trusted_Connection={Yes};TDS_Version={7.4};ClientCharset={UTF-8};PacketSize={32767};"
       "Encryption={off};"},
      {"Microsoft's driver encrypts by default",
       kMaster,
       "ODBC Driver 18 for SQL Server",
       {},
       "Driver={ODBC Driver 18 for SQL Server};Server={localhost\\QUIRNA};Database={master};"
       "Trusted_Connection={Yes};Encrypt={yes};"},
      {"Microsoft's driver at a port", kMaster, "ODBC Driver 18 for SQL Server", at_port,
       "Driver={ODBC Driver 18 for SQL Server};Server={tcp:127.0.0.1,41000};Database={master};"
       "Trusted_Connection={Yes};Encrypt={no};"},
      {"a language asked for", kMaster, "FreeTDS", british,
       "Driver={FreeTDS};Server={localhost\\QUIRNA};Database={master};"
       "Trusted_Connection={Yes};Language={British};TDS_Version={7.4};ClientCharset={UTF-8};"
       "PacketSize={32767};"},
      {"a data folder that tries to add a keyword",
       "Provider=MSOLEDBSQL;Server=.\\QUIRNA;AttachDBFilename=\"/a};UID=sa;x/Vesk.mdf\";"
       "Database=Vesk;Trusted_Connection=Yes;",
       "ODBC Driver 18 for SQL Server",
       {},
       "Driver={ODBC Driver 18 for SQL Server};Server={localhost\\QUIRNA};Database={Vesk};"
       "AttachDBFilename={/a}};UID=sa;x/Vesk.mdf};Trusted_Connection={Yes};Encrypt={yes};"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(DriverConnectionString(c.ole_db, c.driver, c.settings), c.expected);
  }
}

// The doubled brace that works for Microsoft's driver is not used for FreeTDS, so a value holding
// a closing brace has to end in an Error before a string is built.
TEST(DriverConnectionString, FreeTdsRefusesABraceItWouldMisread) {
  OdbcSettings settings;
  settings.login = "vesk";
  settings.password = "a}b";
  try {
    DriverConnectionString(kMaster, "FreeTDS", settings);
    ADD_FAILURE() << "accepted";
  } catch (const Error& e) {
    // The error must not quote the password it refuses.
    EXPECT_EQ(std::string(e.what()).find("a}b"), std::string::npos);
  }
}

TEST(OdbcSettings, ThePasswordFileMustBeTheOwnersAlone) {
  test_support::TempDir dir;
  const std::string file = dir / "password";
  // The line end is not part of the password, but the semicolon is: the value read back is
  // s3cret;x.
  test_support::WriteFile(file, "s3cret;x\n");
  ::setenv("VESK_SQL_LOGIN", "vesk", 1);
  ::setenv("VESK_SQL_PASSWORD_FILE", file.c_str(), 1);
  ::chmod(file.c_str(), 0644);
  // Mode 0644 lets group and others read the file, which is enough to refuse it. The next read
  // differs in the mode alone, so 0600 is what makes it pass.
  EXPECT_THROW(OdbcSettings::FromEnvironment(), Error);
  ::chmod(file.c_str(), 0600);
  EXPECT_EQ(OdbcSettings::FromEnvironment().password, "s3cret;x");
  ::unsetenv("VESK_SQL_PASSWORD_FILE");
  ::unsetenv("VESK_SQL_LOGIN");
  ::setenv("VESK_SQL_PASSWORD", "alone", 1);
  EXPECT_THROW(OdbcSettings::FromEnvironment(), Error);  // a password without a login
  ::unsetenv("VESK_SQL_PASSWORD");

  ::setenv("VESK_ODBC_DRIVER_MSOLEDBSQL", "FreeTDS", 1);
  // The mapping is copied into the settings here, so DriverFor still answers after the variable is
  // removed.
  const OdbcSettings settings = OdbcSettings::FromEnvironment();
  ::unsetenv("VESK_ODBC_DRIVER_MSOLEDBSQL");
  // Provider names match without regard to case, and the one variable for MSOLEDBSQL also answers
  // for SQLOLEDB. An unknown provider yields nullopt rather than a default driver.
  EXPECT_EQ(settings.DriverFor("msoledbsql"), "FreeTDS");
  EXPECT_EQ(settings.DriverFor("SQLOLEDB"), "FreeTDS");
  EXPECT_EQ(settings.DriverFor("Other"), std::nullopt);
}

// AppendLiteral picks the form from both the value's type and the column's, so one value can be
// written in several ways.
TEST(SqlLiteral, WritesValuesAsTheServerReadsThem) {
  struct Case {
    // Money counts ten-thousandths: -123456 stands for -12.3456.
    Variant value;
    SQLSMALLINT column;
    const char* expected;
  };
  // Money rounds halves away from zero: 25000 is 2.5 and gives 3, -5000 is -0.5 and gives -1, and
  // -12350 as text gives -1.24. A result that rounds to zero loses its sign, so -40 gives 0.00.
  // INT64_MIN has no positive counterpart in 64 bits, so its sign cannot be removed by plain
  // negation. Text shaped exactly like 2009-07-04 drops its hyphens for date columns, while other
  // text passes unchanged.
  const Case cases[] = {
      {Variant::Money({-123456}), SQL_DECIMAL, "-12.3456"},
      {Variant::Money({25000}), SQL_INTEGER, "3"},  // money rounds into an integer
      {Variant::Money({-25000}), SQL_INTEGER, "-3"},
      {Variant::Money({12345}), SQL_WVARCHAR, "N'1.23'"},  // as the server writes money
      {Variant::Money({-12350}), SQL_VARCHAR, "N'-1.24'"},
      {Variant::Double(0.1), SQL_DOUBLE, "0.1E0"},  // stays a float, every digit kept
      {Variant::Double(1e300), SQL_DOUBLE, "1e+300"},
      {Variant::Money({-25}), SQL_DECIMAL, "-0.0025"},
      {Variant::Money({INT64_MIN}), SQL_DECIMAL, "-922337203685477.5808"},
      {Variant::Money({-40}), SQL_WVARCHAR, "N'0.00'"},
      {Variant::Money({-9999}), SQL_WVARCHAR, "N'-1.00'"},
      {Variant::Money({-5000}), SQL_SMALLINT, "-1"},
      {Variant::Single(0.5f), SQL_REAL, "0.5E0"},
      {Variant::BigInt(INT64_MIN), SQL_BIGINT, "-9223372036854775808"},
      {Variant::Byte(255), SQL_TINYINT, "255"},
      // Dates read the same under every DATEFORMAT; a character column keeps the text.
      {Variant::DateTime(Date::FromParts(2024, 2, 29, 23, 5, 9)), SQL_TYPE_TIMESTAMP,
       "'2024-02-29T23:05:09'"},
      {Variant::DateTime(Date::FromParts(2009, 7, 4)), SQL_TYPE_DATE, "'2009-07-04T00:00:00'"},
      {Variant::DateTime(Date::FromParts(2009, 7, 4, 16, 30)), SQL_WVARCHAR,
       "'2009-07-04 16:30:00'"},
      {Variant::Text("2009-07-04"), SQL_TYPE_TIMESTAMP, "N'20090704'"},
      {Variant::Text("2009-07-04"), SQL_TYPE_DATE, "N'20090704'"},
      {Variant::Text("2009-07-04"), SQL_WVARCHAR, "N'2009-07-04'"},
      {Variant::Text("2009-07-04 1"), SQL_TYPE_TIMESTAMP, "N'2009-07-04 1'"},
      {Variant::Text("2009/07/04"), SQL_TYPE_TIMESTAMP, "N'2009/07/04'"},
      {Variant::Text("O'x"), SQL_WVARCHAR, "N'O''x'"},
      {Variant::Text("''a'"), SQL_WVARCHAR, "N'''''a'''"},
      {Variant::Text(""), SQL_WVARCHAR, "N''"},
      {Variant::Binary({}), SQL_VARBINARY, "0x"},
      {Variant::Null(), SQL_INTEGER, "NULL"},
  };
  for (const Case& c : cases) {
    // A fresh string for each case, because AppendLiteral adds to what is already there.
    std::string out;
    AppendLiteral(out, c.value, c.column);
    EXPECT_EQ(out, c.expected);
  }
  std::string out;
  // The division gives infinity, which has no SQL literal, so it must throw instead of writing
  // something the server would misread.
  EXPECT_THROW(AppendLiteral(out, Variant::Double(1.0 / 0.0), SQL_DOUBLE), Error);
}

}  // namespace
}  // namespace vesk::odbc
