/*
 * Lets one suite run unchanged against two servers: each backend prepares its server in its
 * constructor and then hands out connections to it on request. The two classes stay private to
 * this namespace, so callers hold only the base type that the factory functions return. Folders
 * and settings are members of the backend, so a test should keep the backend for as long as it
 * uses its connections.
 */
#include "tests/ado_model/backends.h"

#include <cstdlib>

#include "dataaccess/odbc/odbc.h"
#include "dataaccess/sqlserver/server/server.h"
#include "dataaccess/sqlserver/storage/catalog.h"
#include "tests/tds/server_process.h"

namespace vesk::ado_model {

namespace {

class InProcessBackend final : public Backend {
 public:
  InProcessBackend() {
    options_.instances_folder = dir_ / "instances";
    sqlserver::CreateInstance(options_.instances_folder, "QUIRNA");
  }
  std::string Name() const override { return "InProcess"; }
  std::unique_ptr<ado::Connection> NewConnection() override {
    return sqlserver::CreateConnection(options_);
  }
  std::string Folder() const override { return dir_.path().string(); }

 private:
  test_support::TempDir dir_;
  sqlserver::ServerOptions options_;
};

class OdbcBackend final : public Backend {
 public:
  OdbcBackend() : server_(world_) {
    RegisterTestDrivers(world_.dir().path().string());
    settings_.address = "127.0.0.1," + std::to_string(server_.port());
    settings_.login = test_support::kTestLogin;
    settings_.password = test_support::kTestPassword;
  }
  std::string Name() const override { return "OdbcFreeTds"; }
  std::unique_ptr<ado::Connection> NewConnection() override {
    return odbc::CreateConnection(settings_);
  }
  std::string Folder() const override { return world_.dir().path().string(); }

 private:
  // Declaration order matters: server_ is constructed from world_, and destruction runs in
  // reverse, so the server goes before the world it was given.
  test_support::TdsWorld world_;
  test_support::ServerProcess server_;
  odbc::OdbcSettings settings_;
};

}  // namespace

std::unique_ptr<Backend> MakeInProcessBackend() { return std::make_unique<InProcessBackend>(); }
std::unique_ptr<Backend> MakeOdbcBackend() { return std::make_unique<OdbcBackend>(); }

void RegisterTestDrivers(const std::string& folder) {
  // Adjacent literals join before + applies, so VESK_TDSODBC_LIBRARY must expand to a string
  // literal.
  test_support::WriteFile(folder + "/odbcinst.ini", "[FreeTDS]\nDriver=" VESK_TDSODBC_LIBRARY
                                                    "\n\n[ODBC Driver 18 for SQL Server]\nDriver=" +
                                                        folder + "/missing/libmsodbcsql-18.so\n");
  ::setenv("ODBCSYSINI", folder.c_str(), 1);
  ::setenv("ODBCINSTINI", "odbcinst.ini", 1);
}

}  // namespace vesk::ado_model
