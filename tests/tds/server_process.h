#pragma once

// A vesk-sqlserver that a test starts on 127.0.0.1 with a free port and stops with
// SIGTERM, and a stand-in instance with a SQL login for it.

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace vesk::test_support {

std::string VeskSqlserverBinary();

inline constexpr const char* kTestLogin = "tester";
inline constexpr const char* kTestPassword = "Pa55;word'";

// A folder with instance QUIRNA, its login tester (a dbcreator, so that the tests may
// create, back up and restore databases), and freetds.conf speaking TDS 7.4.
class TdsWorld {
 public:
  TdsWorld();
  const TempDir& dir() const { return dir_; }
  std::map<std::string, std::string> Env() const;
  // veskdb sql on the instance, in-process.
  RunResult Veskdb(const std::string& database, const std::string& sql) const;
  // Creates the database Vesk with its files in the world's folder, then runs `then` in it.
  RunResult CreateVesk(const std::string& then = "") const;

 private:
  TempDir dir_;
};

class ServerProcess {
 public:
  ServerProcess(const TdsWorld& world, std::vector<std::string> extra_args = {});
  // A server with the settings `env` laid over this process's (VESK_INSTANCES names its
  // instances), logging into `log_folder`; on 127.0.0.1 unless `extra_args` names a
  // --listen of its own.
  ServerProcess(const std::map<std::string, std::string>& env, const std::string& log_folder,
                std::vector<std::string> extra_args = {});
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  int port() const { return port_; }
  // The first line it printed, which names where it listens.
  const std::string& listening() const { return listening_; }
  pid_t pid() const { return pid_; }
  // SIGTERM, then the exit status (128 + signal when killed).
  int Stop();
  // What the server logged so far.
  std::string Log() const;

 private:
  pid_t pid_ = -1;
  int port_ = 0;
  std::string listening_;
  std::string log_path_;
};

// A self-signed certificate for localhost and 127.0.0.1 and its key (readable by its
// owner only), made now in `folder` with the openssl program: no key lives in the
// repository.
struct TestCertificate {
  std::string certificate;
  std::string key;
};
TestCertificate MakeTestCertificate(const std::string& folder, const std::string& name = "server");

// tsql connected to the server as the test login, reading `script`.
RunResult Tsql(const TdsWorld& world, int port, const std::string& script,
               const std::string& database = "master", const std::string& password = kTestPassword,
               const std::string& user = kTestLogin);

// The settings that send a run of vesk-restore through the ODBC driver to `server`, as
// `login` with `password` (FreeTDS from the tests' ODBCSYSINI).
std::map<std::string, std::string> OdbcRunSettings(const ServerProcess& server,
                                                   const std::string& login,
                                                   const std::string& password);

}  // namespace vesk::test_support
