// What only the ODBC implementation meets: a driver that is registered but whose library
// is missing, a SQL login the server refuses, and a statement past its timeout, each
// against vesk-sqlserver on loopback through the real FreeTDS driver.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "dataaccess/ado_errors.h"
#include "dataaccess/ado_provider_errors.h"
#include "dataaccess/odbc/odbc.h"
#include "tests/ado_model/backends.h"
#include "tests/tds/server_process.h"

namespace vesk::odbc {
namespace {

// Runs the ODBC connection code against one server process that the suite's tests share, each test
// opening its own connections to it. Settings supplies a working address and login, which a test
// then alters to provoke its failure, and OpenError turns a failed open into an Error to inspect.
// The browser test stands outside the fixture because it needs a server started with other
// arguments. Drivers have to be registered before a connection is opened.
class OdbcServerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The world comes first because the server is built from it, and the test drivers are
    // registered in the world's folder.
    world_ = new test_support::TdsWorld();
    server_ = new test_support::ServerProcess(*world_);
    ado_model::RegisterTestDrivers(world_->dir().path().string());
  }
  static void TearDownTestSuite() {
    // Reverse order of creation: the server goes before the world it was given.
    delete server_;
    delete world_;
  }

  OdbcSettings Settings() const {
    OdbcSettings settings;
    // The port is asked of the running server. Naming it in the address means no browser lookup is
    // needed.
    settings.address = "127.0.0.1," + std::to_string(server_->port());
    settings.login = test_support::kTestLogin;
    settings.password = test_support::kTestPassword;
    return settings;
  }

  // Opens with the given provider and hands back the error, so that callers can check its number
  // and text.
  static Error OpenError(const OdbcSettings& settings, const std::string& provider) {
    auto connection = CreateConnection(settings);
    connection->SetConnectionString("Provider=" + provider +
                                    ";Server=.\\QUIRNA;Database=master;Trusted_Connection=Yes;");
    try {
      connection->Open("", "", "", ado::adCmdUnspecified);
    } catch (const Error& e) {
      // A failed open must leave the connection closed, not half open.
      EXPECT_EQ(connection->State(), ado::adStateClosed);
      return e;
    }
    ADD_FAILURE() << "the open succeeded";
    // The test has already been marked as failed; this value just lets the caller carry on.
    return Error(0, "");
  }

  static test_support::TdsWorld* world_;
  static test_support::ServerProcess* server_;
};

test_support::TdsWorld* OdbcServerTest::world_ = nullptr;
test_support::ServerProcess* OdbcServerTest::server_ = nullptr;

// Two causes give the same error number: a driver registered without its library, and a driver
// name that is not registered at all.
TEST_F(OdbcServerTest, ARegisteredDriverWithoutItsLibraryIsAMissingProvider) {
  const Error e = OpenError(Settings(), "MSOLEDBSQL");
  EXPECT_EQ(e.Number(), ado::adoerr::kProviderNotFound);
  EXPECT_EQ(e.Description(), "Provider cannot be found. It may not be properly installed.");

  OdbcSettings unregistered = Settings();
  // Overrides the driver for this provider; the open below spells it in lower case and must still
  // find the entry.
  unregistered.drivers["SQLOLEDB"] = "No Such Driver";
  EXPECT_EQ(OpenError(unregistered, "sqloledb").Number(), ado::adoerr::kProviderNotFound);
}

TEST_F(OdbcServerTest, AWrongLoginIsRefusedWithoutItsPassword) {
  struct Case {
    const char* login;
    const char* password;
  };
  // The first password contains a connection keyword, so it also shows that such text stays inside
  // the password and is not echoed in the error.
  const Case cases[] = {{test_support::kTestLogin, "wrong;Database=x"}, {"nobody", "whatever1"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.login);
    OdbcSettings settings = Settings();
    settings.login = c.login;
    settings.password = c.password;
    const Error e = OpenError(settings, "sqloledb");
    // The driver did load here, so a refused login must not be reported as a missing provider.
    EXPECT_NE(e.Number(), ado::adoerr::kProviderNotFound);
    EXPECT_NE(e.Description().find(std::string("Login failed for user '") + c.login + "'."),
              std::string::npos)
        << e.Description();
    EXPECT_EQ(e.Description().find(c.password), std::string::npos) << e.Description();
  }
}

// One connection keeps a lock by leaving its transaction open, and a second with a one-second
// timeout runs into it.
TEST_F(OdbcServerTest, AStatementPastItsTimeoutFails) {
  const auto open = [&](long timeout) {
    auto connection = CreateConnection(Settings());
    connection->SetConnectionString(
        "Provider=sqloledb;Server=.\\QUIRNA;Database=master;Trusted_Connection=Yes;");
    connection->SetCommandTimeout(timeout);
    connection->Open("", "", "", ado::adCmdUnspecified);
    return connection;
  };
  auto holder = open(30);
  const std::string file = world_->dir() / "held";
  holder->Execute("CREATE DATABASE held ON (NAME = held, FILENAME = N'" + file +
                      ".mdf') LOG ON (NAME = held_log, FILENAME = N'" + file + "_log.ldf')",
                  -1);
  // Both connections are opened on master, so the table is addressed by its full name.
  holder->Execute("CREATE TABLE held.dbo.t (id int)", -1);
  // Begun after the database and table exist: CREATE DATABASE is not allowed inside a transaction,
  // and the waiter must find a committed table.
  holder->BeginTrans();
  holder->Execute("INSERT INTO held.dbo.t VALUES (1)", -1);

  auto waiter = open(1);
  try {
    waiter->Execute("INSERT INTO held.dbo.t VALUES (2)", -1);
    ADD_FAILURE() << "the insert did not wait for the lock";
  } catch (const Error& e) {
    EXPECT_EQ(e.Number(), ado::hresult::kTimeout) << e.Description();
    EXPECT_EQ(e.Description(), "Query timeout expired");
  }
  // Ends the transaction that held the lock, since the server serves the whole suite.
  holder->RollbackTrans();
}

// Whether UDP port `port` of 127.0.0.1 is free to bind now.
bool UdpPortFree(int port) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // A socket that could not be created also makes bind fail, so that case counts as not free.
  const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  // The socket is closed by now, so the answer describes a moment and reserves nothing.
  return free;
}

// With no address setting, ".\QUIRNA" goes to the driver as localhost\QUIRNA, and the
// driver asks the SQL Server Browser for the instance's port. FreeTDS asks UDP port 1434
// only, which no setting moves, so the test's server answers there on loopback.
TEST(OdbcBrowserTest, AnInstanceNameReachesTheServerThroughTheBrowser) {
  constexpr int kBrowserPort = 1434;
  // Skips rather than fails, because another program holding the port says nothing about this
  // code.
  if (!UdpPortFree(kBrowserPort)) GTEST_SKIP() << "UDP port 1434 of 127.0.0.1 is taken";
  test_support::TdsWorld world;
  test_support::ServerProcess server(world, {"--browser", "--browser-port", "1434"});
  ado_model::RegisterTestDrivers(world.dir().path().string());
  OdbcSettings settings;
  settings.login = test_support::kTestLogin;
  settings.password = test_support::kTestPassword;
  auto connection = CreateConnection(settings);
  connection->SetConnectionString(
      "Provider=sqloledb;Server=.\\QUIRNA;Database=master;Trusted_Connection=Yes;");
  connection->Open("", "", "", ado::adCmdUnspecified);
  connection->Execute("CREATE TABLE probe (id int); INSERT INTO probe VALUES (7)", -1);
  auto rs = connection->CreateRecordset();
  rs->Open("SELECT id FROM probe", ado::adOpenStatic, ado::adLockReadOnly, ado::adCmdUnspecified);
  ASSERT_FALSE(rs->Eof());
  // An int column comes back as a Long variant.
  EXPECT_EQ(rs->Fields()[0].Value(), Variant::Long(7));
  rs->Close();
  connection->Close();
  // The log ties the login to the server started here, not to some other one the name might have
  // reached.
  EXPECT_NE(server.Log().find("logged in"), std::string::npos) << server.Log();
}

}  // namespace
}  // namespace vesk::odbc
