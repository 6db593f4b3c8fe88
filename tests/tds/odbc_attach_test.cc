// AttachDBFilename through the FreeTDS ODBC driver: a file becomes a database of the
// instance only for a login that may create databases; any login may name the file of
// a database that is already attached under that name.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "tests/tds/odbc_client.h"
#include "tests/tds/server_process.h"

namespace vesk::test_support {
namespace {

using ::testing::HasSubstr;

TEST(OdbcAttachTest, OnlyADbcreatorAttachesANewFile) {
  TdsWorld world;
  ASSERT_EQ(world.CreateVesk("CREATE TABLE t (id int)\nINSERT INTO t VALUES (5)").exit_code, 0);
  for (const auto& [key, value] : world.Env()) setenv(key.c_str(), value.c_str(), 1);
  UsePrivateOdbcConfig(world.dir().path().string());
  auto env = world.Env();
  env["PW"] = "Re4der!pw";
  ASSERT_EQ(
      RunProgram(VeskdbBinary(), {"sql", "login-create", "reader", "--password-env", "PW"}, env)
          .exit_code,
      0);
  const std::string vesk = world.dir() / "Vesk.mdf";
  const std::string copy = world.dir() / "Copy.mdf";
  std::filesystem::copy_file(vesk, copy);
  ServerProcess server(world);

  struct Case {
    const char* login;
    const char* password;
    const char* database;
    std::string file;
    bool connects;
    const char* diagnostics;  // of a refused connection
  };
  const Case cases[] = {
      {"reader", "Re4der!pw", "Copy", copy, false,
       "CREATE DATABASE permission denied in database 'master'."},
      {"reader", "Re4der!pw", "Vesk", vesk, true, ""},
      {"reader", "Re4der!pw", "Vesk", copy, false, "Login failed for user 'reader'."},
      {kTestLogin, kTestPassword, "Copy", copy, true, ""},
      {"reader", "Re4der!pw", "Copy", copy, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.login) + " attaching " + c.file + " as " + c.database);
    OdbcClient client(server.port(), c.database, c.login, c.password,
                      "AttachDBFilename=" + c.file + ";");
    EXPECT_EQ(client.connected(), c.connects) << client.ConnectionDiagnostics();
    if (client.connected()) {
      EXPECT_EQ(client.Query("SELECT id FROM t"), "5;");
    } else {
      EXPECT_THAT(client.ConnectionDiagnostics(), HasSubstr(c.diagnostics));
    }
  }
  EXPECT_THAT(server.Log(), HasSubstr("a public login may not attach"));
}

}  // namespace
}  // namespace vesk::test_support
