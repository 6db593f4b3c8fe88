// vesk-sqlserver through the real FreeTDS ODBC driver (tdsodbc under unixODBC), registered
// in a private odbcinst.ini: prepared statements with bound parameters of every type,
// row counts, transactions and the server's errors as ODBC reports them.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <stdlib.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/tds/odbc_client.h"
#include "tests/tds/server_process.h"

namespace vesk::test_support {
namespace {

using ::testing::HasSubstr;

// Runs SQL through the driver against a server process and checks the outcome by a second route.
// Statements, bound parameters and diagnostics pass through the client's ODBC handles, while
// InProcess runs a query with the veskdb program on the same world, so that a conversion in the
// driver can't hide a wrongly stored value. The server is constructed before SetUp creates the
// database and connects. The tests share one statement handle across their statements, so cursors
// and parameter bindings left on it have to be released before reuse.
class OdbcTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const RunResult r = world_.CreateVesk();
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // The driver runs inside this process, so the settings go into the process's own environment,
    // and they must be there before the client connects.
    for (const auto& [key, value] : world_.Env()) setenv(key.c_str(), value.c_str(), 1);
    UsePrivateOdbcConfig(world_.dir().path().string());
    client_ = std::make_unique<OdbcClient>(server_.port(), "Vesk", kTestLogin, kTestPassword);
    ASSERT_TRUE(client_->connected()) << client_->ConnectionDiagnostics();
    // Copies of the client's handles, for tests that call ODBC directly; nothing here frees them.
    dbc_ = client_->dbc();
    stmt_ = client_->stmt();
  }

  static SQLCHAR* Chars(const std::string& s) { return OdbcClient::Chars(s); }
  // A failed ASSERT returns from this helper only; the calling test is marked failed but goes on
  // to its next line.
  void Exec(const std::string& sql) {
    ASSERT_TRUE(client_->Exec(sql)) << sql << "\n" << client_->StatementDiagnostics();
  }

  // Returns the program's output as comma-separated text with a header line. A failure is recorded
  // with EXPECT, as ASSERT can't be used in a function that returns a value, so the output comes
  // back even then.
  std::string InProcess(const std::string& sql) {
    const RunResult r = world_.Veskdb("Vesk", sql);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return r.out;
  }

  // Declaration order matters: server_ is built from world_, and destruction runs in reverse, so
  // the client goes first, then the server, then the world.
  TdsWorld world_;
  ServerProcess server_{world_};
  std::unique_ptr<OdbcClient> client_;
  SQLHDBC dbc_ = nullptr;
  SQLHSTMT stmt_ = nullptr;
};

TEST_F(OdbcTest, PreparedInsertsBindEveryTypeAndNull) {
  Exec(
      "CREATE TABLE t (id int PRIMARY KEY, name nvarchar(20), v varchar(10), m money, "
      "d decimal(10,2), dt datetime, da date, g uniqueidentifier, b varbinary(max), "
      "nm nvarchar(max), f float, r real, bt bit, ti tinyint, si smallint, bi bigint)");
  ASSERT_TRUE(SQL_SUCCEEDED(SQLPrepare(
      stmt_,
      Chars("INSERT INTO t (id, name, v, m, d, dt, da, g, b, nm, f, r, bt, ti, si, bi) VALUES "
            "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
      SQL_NTS)));

  SQLINTEGER id = 0;
  // Room for the column's 20 characters and a terminator; v is sized the same way for its 10.
  SQLWCHAR name[21] = {};
  char v[11] = {};
  char money[32] = {};
  char dec[32] = {};
  SQL_TIMESTAMP_STRUCT dt{};
  SQL_DATE_STRUCT da{};
  SQLGUID guid{};
  std::vector<unsigned char> blob(10000);
  std::vector<SQLWCHAR> long_text(9000);
  double f = 0;
  float r = 0;
  unsigned char bit = 0, tiny = 0;
  SQLSMALLINT small = 0;
  SQLBIGINT big = 0;
  // One length-or-null indicator per parameter. The driver reads values and indicators when the
  // statement executes, not when they are bound, so these variables must stay in place and the two
  // vectors must not be resized after binding.
  SQLLEN ind[16] = {};
  int n = 0;
  // Each call takes the next parameter number, so the calls must follow the column list of the
  // INSERT: the first binds parameter 1 with ind[0], the ninth binds b with ind[8].
  auto bind = [&](SQLSMALLINT c_type, SQLSMALLINT sql_type, SQLULEN size, SQLSMALLINT digits,
                  void* value, SQLLEN capacity) {
    const SQLUSMALLINT column = static_cast<SQLUSMALLINT>(++n);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLBindParameter(stmt_, column, SQL_PARAM_INPUT, c_type, sql_type,
                                               size, digits, value, capacity, &ind[n - 1])))
        << client_->StatementDiagnostics();
  };
  bind(SQL_C_SLONG, SQL_INTEGER, 0, 0, &id, 0);
  bind(SQL_C_WCHAR, SQL_WVARCHAR, 20, 0, name, sizeof name);
  bind(SQL_C_CHAR, SQL_VARCHAR, 10, 0, v, sizeof v);
  // ODBC has no money type of its own, so the value goes as a decimal with money's precision and
  // scale, 19 and 4.
  bind(SQL_C_CHAR, SQL_DECIMAL, 19, 4, money, sizeof money);
  bind(SQL_C_CHAR, SQL_DECIMAL, 10, 2, dec, sizeof dec);
  // 23 is the length of the text form with three decimals: 19 characters up to the seconds, a
  // point and 3 digits.
  bind(SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 23, 3, &dt, 0);
  bind(SQL_C_TYPE_DATE, SQL_TYPE_DATE, 10, 0, &da, 0);
  bind(SQL_C_GUID, SQL_GUID, 16, 0, &guid, 0);
  // 10,000 bytes, and 9,000 characters below, exceed what varbinary(n) and nvarchar(n) can hold
  // (8,000 bytes and 4,000 characters), so both need the long types.
  bind(SQL_C_BINARY, SQL_LONGVARBINARY, blob.size(), 0, blob.data(),
       static_cast<SQLLEN>(blob.size()));
  bind(SQL_C_WCHAR, SQL_WLONGVARCHAR, long_text.size(), 0, long_text.data(),
       static_cast<SQLLEN>(long_text.size() * sizeof(SQLWCHAR)));
  bind(SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, &f, 0);
  bind(SQL_C_FLOAT, SQL_REAL, 0, 0, &r, 0);
  bind(SQL_C_BIT, SQL_BIT, 0, 0, &bit, 0);
  bind(SQL_C_UTINYINT, SQL_TINYINT, 0, 0, &tiny, 0);
  bind(SQL_C_SSHORT, SQL_SMALLINT, 0, 0, &small, 0);
  bind(SQL_C_SBIGINT, SQL_BIGINT, 0, 0, &big, 0);

  // Row 1: every value given.
  id = 1;
  const char16_t text[] = u"h\u00e9\u20ac";
  // Only three characters are copied; the zeros the array started with supply the terminator that
  // SQL_NTS relies on.
  for (int i = 0; i < 3; ++i) name[i] = static_cast<SQLWCHAR>(text[i]);
  std::strcpy(v, "caf\xE9");  // Windows-1252, as the driver's client charset is not set
  std::strcpy(money, "12.3456");
  std::strcpy(dec, "-3.25");
  dt = {2009, 7, 14, 16, 30, 5, 0};
  da = {2010, 1, 3};
  guid = {0x6F9619FF, 0x8B86, 0xD011, {0xB4, 0x2D, 0x00, 0xC0, 0x4F, 0xC9, 0x64, 0xFF}};
  // The bytes cycle through 0 to 255 and so include zeros, which is why the length has to be given
  // explicitly.
  for (std::size_t i = 0; i < blob.size(); ++i) blob[i] = static_cast<unsigned char>(i);
  for (auto& c : long_text) c = 'x';
  f = 1.5;
  r = 2.25f;
  bit = 1;
  tiny = 255;
  small = -5;
  // Above 2^32 (4,294,967,296), so a value cut to 32 bits would show.
  big = 9000000000LL;
  for (int i = 0; i < 16; ++i) ind[i] = 0;
  // Parameters 2 to 5 (name, v, m, d) are zero-terminated text. The two long values get their
  // lengths in bytes, not characters.
  ind[1] = ind[2] = ind[3] = ind[4] = SQL_NTS;
  ind[8] = static_cast<SQLLEN>(blob.size());
  ind[9] = static_cast<SQLLEN>(long_text.size() * sizeof(SQLWCHAR));
  ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(stmt_))) << client_->StatementDiagnostics();
  SQLLEN count = 0;
  SQLRowCount(stmt_, &count);
  EXPECT_EQ(count, 1);

  // Row 2: the same statement again, every value but the key Null.
  id = 2;
  // Starts at 1 to leave the key alone. The buffers still hold row 1's values; the indicator alone
  // makes a parameter Null.
  for (int i = 1; i < 16; ++i) ind[i] = SQL_NULL_DATA;
  ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(stmt_))) << client_->StatementDiagnostics();

  // Row 1 again: the server's key error, as ODBC reports it.
  id = 1;
  EXPECT_EQ(SQLExecute(stmt_), SQL_ERROR);
  EXPECT_THAT(client_->StatementDiagnostics(), HasSubstr("23000 2627 "));
  SQLFreeStmt(stmt_, SQL_CLOSE);

  // The two long columns are left out here and compared below. Nulls print as empty fields, and
  // the single byte E9 in v comes back as UTF-8.
  EXPECT_EQ(
      InProcess("SELECT id, name, v, m, d, dt, da, g, f, r, bt, ti, si, bi FROM t ORDER BY id"),
      "id,name,v,m,d,dt,da,g,f,r,bt,ti,si,bi\n"
      "1,h\xC3\xA9\xE2\x82\xAC,caf\xC3\xA9,12.3456,-3.25,2009-07-14 16:30:05,2010-01-03,"
      "6F9619FF-8B86-D011-B42D-00C04FC964FF,1.5,2.25,1,255,-5,9000000000\n"
      "2,,,,,,,,,,,,,\n");
  // A truncated or altered value would match no row and leave only the header.
  EXPECT_EQ(InProcess("SELECT id FROM t WHERE nm = N'" + std::string(9000, 'x') + "'"), "id\n1\n");
  std::string hex = "0x";
  for (std::size_t i = 0; i < blob.size(); ++i) {
    static const char kDigits[] = "0123456789ABCDEF";
    // Masking repeats the cycle of the blob: i = 427 is 0x1AB, its low byte 0xAB, written as "AB".
    hex += kDigits[(i & 0xFF) >> 4];
    hex += kDigits[i & 0xF];
  }
  EXPECT_EQ(InProcess("SELECT id FROM t WHERE b = " + hex), "id\n1\n");
}

TEST_F(OdbcTest, RowCountsAndParametersInWhereClauses) {
  Exec("CREATE TABLE u (id int, n int)");
  Exec("INSERT INTO u VALUES (1, 0)");
  Exec("INSERT INTO u VALUES (2, 0)");
  Exec("INSERT INTO u VALUES (3, 0)");
  SQLINTEGER low = 1;
  SQLLEN ind = 0;
  SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &low, 0, &ind);
  ASSERT_TRUE(
      SQL_SUCCEEDED(SQLExecDirect(stmt_, Chars("UPDATE u SET n = 7 WHERE id > ?"), SQL_NTS)))
      << client_->StatementDiagnostics();
  SQLLEN count = 0;
  SQLRowCount(stmt_, &count);
  EXPECT_EQ(count, 2);
  SQLFreeStmt(stmt_, SQL_CLOSE);
  // Drops the binding to the local variable, which closing the cursor leaves in place; the next
  // statement on this handle has no parameters.
  SQLFreeStmt(stmt_, SQL_RESET_PARAMS);

  ASSERT_TRUE(
      SQL_SUCCEEDED(SQLExecDirect(stmt_, Chars("SELECT id, n FROM u ORDER BY id"), SQL_NTS)));
  std::string rows;
  // A fetch error ends this loop just as the end of the rows does; the comparison below then fails
  // on the missing rows.
  while (SQL_SUCCEEDED(SQLFetch(stmt_))) {
    char a[16], b[16];
    SQLLEN la = 0, lb = 0;
    SQLGetData(stmt_, 1, SQL_C_CHAR, a, sizeof a, &la);
    SQLGetData(stmt_, 2, SQL_C_CHAR, b, sizeof b, &lb);
    rows += std::string(a) + "=" + b + ";";
  }
  EXPECT_EQ(rows, "1=0;2=7;3=7;");
}

// datetime keeps 1/300 s and smalldatetime the minute, from a typed parameter as from a
// literal, and the driver reads back what was stored.
TEST_F(OdbcTest, DatetimeRoundsToTicksAndSmalldatetimeToTheMinute) {
  Exec("CREATE TABLE w (id int, dt datetime, sd smalldatetime)");
  ASSERT_TRUE(SQL_SUCCEEDED(SQLPrepare(stmt_, Chars("INSERT INTO w VALUES (1, ?, ?)"), SQL_NTS)));
  // The fraction is in nanoseconds. 0.995 s is 298.5 ticks, rounded to 299, which is 0.99667 s and
  // reads as .997.
  SQL_TIMESTAMP_STRUCT dt{2009, 7, 14, 16, 30, 5, 995000000};
  // 29.999 s rounds up to the next minute, whereas the literal 29.998 below rounds down: the two
  // sides of the boundary.
  SQL_TIMESTAMP_STRUCT sd{2009, 7, 14, 16, 30, 29, 999000000};
  SQLLEN ind[2] = {0, 0};
  ASSERT_TRUE(SQL_SUCCEEDED(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP,
                                             SQL_TYPE_TIMESTAMP, 23, 3, &dt, 0, &ind[0])));
  ASSERT_TRUE(SQL_SUCCEEDED(SQLBindParameter(stmt_, 2, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP,
                                             SQL_TYPE_TIMESTAMP, 16, 0, &sd, 0, &ind[1])));
  ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(stmt_))) << client_->StatementDiagnostics();
  SQLFreeStmt(stmt_, SQL_CLOSE);
  SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
  // 0.002 s is 0.6 of a tick, rounded to 1, which reads as .003.
  Exec("INSERT INTO w VALUES (2, '2009-07-14 16:30:05.002', '2009-07-14 16:30:29.998')");
  EXPECT_EQ(client_->Query("SELECT id, dt, sd FROM w ORDER BY id"),
            "1,2009-07-14 16:30:05.997,2009-07-14 16:31:00;"
            "2,2009-07-14 16:30:05.003,2009-07-14 16:30:00;");
  EXPECT_EQ(InProcess("SELECT id, dt, sd FROM w ORDER BY id"),
            "id,dt,sd\n1,2009-07-14 16:30:05.997,2009-07-14 16:31:00\n"
            "2,2009-07-14 16:30:05.003,2009-07-14 16:30:00\n");
}

// CAST and CONVERT between text and binary, and datetime's ticks from the clock, as a
// client reads them off the wire.
TEST_F(OdbcTest, ExplicitConversionsReadAsTheClientSeesThem) {
  // binary(5) pads three bytes with two zeros. nvarchar gives two bytes per character, low byte
  // first, so A is 4100, while varchar gives one. Style 1 writes the 0x prefix and style 2 reads
  // digits without it. 502 ms is 150.6 ticks, rounded to 151, which reads as .503.
  const std::pair<const char*, const char*> cases[] = {
      {"SELECT CAST('abc' AS binary(5))", "6162630000;"},
      {"SELECT CAST(N'A\xe9' AS varbinary(10))", "4100e900;"},
      {"SELECT CAST('A\xe9' AS varbinary(10))", "41e9;"},
      {"SELECT CAST(0x41E9 AS varchar(10))", "A\xe9;"},
      {"SELECT CAST(0x4100E900 AS nvarchar(10))", "A\xe9;"},
      {"SELECT CONVERT(varchar(10), 0x0AFF, 1), CONVERT(varbinary(4), '0AFF', 2)", "0x0AFF,0aff;"},
      {"SELECT DATEADD(ms, 502, CAST('2024-01-01' AS datetime))", "2024-01-01 00:00:00.503;"},
  };
  // The client's default character set is Latin-1, which holds the same é as the server's
  // Windows-1252; it writes binary as lowercase hexadecimal.
  for (const auto& [sql, rows] : cases) {
    SCOPED_TRACE(sql);
    EXPECT_EQ(client_->Query(sql), rows);
  }
}

// A request of more than 2,100 parameters fails with 8003 and changes nothing; one within
// them (sp_executesql's own two included) passes.
TEST_F(OdbcTest, ARequestTakesAtMost2100Parameters) {
  Exec("CREATE TABLE p (a int, b int, c int)");
  // 699 rows need 2,097 parameters, 2,099 with the two extra; 701 rows need 2,103, over the limit
  // on their own. Both stay under the 1,000 rows a VALUES list may hold, so the row count can't be
  // the cause of the failure.
  for (const int rows : {699, 701}) {
    SCOPED_TRACE(rows);
    const int count = 3 * rows;
    std::string sql = "INSERT INTO p VALUES (?, ?, ?)";
    for (int i = 1; i < rows; ++i) sql += ", (?, ?, ?)";
    // Sized once up front, because the driver keeps the address of each element until the bindings
    // are reset.
    std::vector<SQLINTEGER> values(static_cast<std::size_t>(count));
    std::vector<SQLLEN> ind(static_cast<std::size_t>(count), 0);
    for (int i = 0; i < count; ++i) {
      values[static_cast<std::size_t>(i)] = i;
      ASSERT_TRUE(SQL_SUCCEEDED(SQLBindParameter(
          stmt_, static_cast<SQLUSMALLINT>(i + 1), SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0,
          &values[static_cast<std::size_t>(i)], 0, &ind[static_cast<std::size_t>(i)])));
    }
    const bool ok = SQL_SUCCEEDED(SQLExecDirect(stmt_, Chars(sql), SQL_NTS));
    EXPECT_EQ(ok, rows == 699) << client_->StatementDiagnostics();
    if (!ok) {
      EXPECT_NE(client_->StatementDiagnostics().find("too many parameters"), std::string::npos)
          << client_->StatementDiagnostics();
    }
    SQLFreeStmt(stmt_, SQL_CLOSE);
    // The vectors end with this pass of the loop, so their addresses must be released first.
    SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
  }
  // Exactly the first statement's rows: the refused one added none.
  EXPECT_EQ(InProcess("SELECT COUNT(*) AS n FROM p"), "n\n699\n");
}

TEST_F(OdbcTest, ManualCommitRollsBackAndCommits) {
  // Created while autocommit is still on, so the rollback below can't take the table with it.
  Exec("CREATE TABLE x (id int)");
  // The attribute is an integer, which ODBC passes in the pointer argument itself.
  ASSERT_TRUE(SQL_SUCCEEDED(SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT,
                                              reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0)))
      << client_->ConnectionDiagnostics();
  Exec("INSERT INTO x VALUES (1)");
  // Ends the transaction but leaves manual commit on, so the next INSERT opens a new one.
  ASSERT_TRUE(SQL_SUCCEEDED(SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_ROLLBACK)))
      << client_->ConnectionDiagnostics();
  EXPECT_EQ(InProcess("SELECT COUNT(*) FROM x"), "(No column name)\n0\n");
  Exec("INSERT INTO x VALUES (2)");
  ASSERT_TRUE(SQL_SUCCEEDED(SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_COMMIT)))
      << client_->ConnectionDiagnostics();
  EXPECT_EQ(InProcess("SELECT id FROM x"), "id\n2\n");
  // Still in manual commit: this one is left open at disconnect and rolled back.
  Exec("INSERT INTO x VALUES (3)");
  client_->Disconnect();
  EXPECT_EQ(InProcess("SELECT id FROM x"), "id\n2\n");
}

}  // namespace
}  // namespace vesk::test_support
