// The FreeTDS ODBC driver against a vesk-sqlserver that requires encryption: with
// encryption asked for it connects and works through prepared statements; without, it
// is refused before its login crosses the wire.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <stdlib.h>

#include <string>

#include "tests/tds/odbc_client.h"
#include "tests/tds/server_process.h"

namespace vesk::test_support {
namespace {

using ::testing::HasSubstr;

TEST(OdbcTlsTest, TheDriverConnectsOnlyEncryptedToAServerThatRequiresIt) {
  TdsWorld world;
  ASSERT_EQ(world.CreateVesk("CREATE TABLE t (id int, name nvarchar(max))").exit_code, 0);
  for (const auto& [key, value] : world.Env()) setenv(key.c_str(), value.c_str(), 1);
  UsePrivateOdbcConfig(world.dir().path().string());
  const TestCertificate certificate = MakeTestCertificate(world.dir().path().string());
  ServerProcess server(
      world, {"--cert", certificate.certificate, "--key", certificate.key, "--require-encryption"});

  struct Case {
    const char* extra;  // FreeTDS 1.3 knows "Encryption"; "Encrypt" came with 1.5
    bool connects;
    const char* server_says;
  };
  const Case cases[] = {
      {"Encryption=require;", true, "logged in to 'Vesk', encrypted"},
      {"Encryption=request;", true, "logged in to 'Vesk', encrypted"},
      {"Encryption=off;", false, "the client cannot encrypt and this server requires it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extra);
    const std::size_t before = server.Log().size();
    OdbcClient client(server.port(), "Vesk", kTestLogin, kTestPassword, c.extra);
    EXPECT_EQ(client.connected(), c.connects) << client.ConnectionDiagnostics();
    EXPECT_THAT(server.Log().substr(before), HasSubstr(c.server_says));
    if (!client.connected()) continue;
    // A bound parameter larger than a TLS record goes up, and comes back.
    const std::string long_text(30000, 'q');
    SQLHSTMT stmt = client.stmt();
    ASSERT_TRUE(
        SQL_SUCCEEDED(SQLPrepare(stmt, OdbcClient::Chars("INSERT INTO t VALUES (1, ?)"), SQL_NTS)));
    SQLLEN length = static_cast<SQLLEN>(long_text.size());
    ASSERT_TRUE(SQL_SUCCEEDED(
        SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_WLONGVARCHAR, long_text.size(),
                         0, const_cast<char*>(long_text.data()), length, &length)));
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(stmt))) << client.StatementDiagnostics();
    SQLFreeStmt(stmt, SQL_RESET_PARAMS);
    SQLFreeStmt(stmt, SQL_CLOSE);
    const std::string stored = world.Veskdb("Vesk", "SELECT name FROM t").out;
    EXPECT_TRUE(stored == "name\n" + long_text + "\n") << stored.size() << stored.substr(0, 80);
    // The whole value crosses back; the client keeps the first 255 characters of it.
    EXPECT_TRUE(client.Query("SELECT name FROM t") == long_text.substr(0, 255) + ";");
    EXPECT_TRUE(client.Exec("DELETE FROM t")) << client.StatementDiagnostics();
  }
}

}  // namespace
}  // namespace vesk::test_support
