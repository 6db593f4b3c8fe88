// vesk-sqlserver through the Python TDS clients of Debian, each with its defaults:
// pymssql (FreeTDS's db-lib underneath) and pytds (pure Python). Each creates a table,
// inserts by parameters, reads back exactly, and runs two transactions of which the
// second waits for the first.

#include <gtest/gtest.h>

#include <string>

#include "tests/tds/server_process.h"

namespace vesk::test_support {
namespace {

class PythonClientsTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    const RunResult r = world_.CreateVesk();
    ASSERT_EQ(r.exit_code, 0) << r.err;
  }

  TdsWorld world_;
};

TEST_P(PythonClientsTest, WorksWithItsDefaults) {
  ServerProcess server(world_);
  auto env = world_.Env();
  // The driver's own defaults: no TDS version chosen for it.
  env["TDSVER"] = "";  // an empty value removes the variable
  env["FREETDSCONF"] = "";
  env["TDS_USER"] = kTestLogin;
  env["TDS_PASSWORD"] = kTestPassword;
  const RunResult r =
      RunProgram(PYTHON_BINARY,
                 {CLIENT_MATRIX_SCRIPT, GetParam(), std::to_string(server.port()), "Vesk"}, env);
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err << server.Log();
  EXPECT_NE(r.out.find("\ndone\n"), std::string::npos) << r.out << r.err;
}

INSTANTIATE_TEST_SUITE_P(Drivers, PythonClientsTest, ::testing::Values("pymssql", "pytds"));

}  // namespace
}  // namespace vesk::test_support
