/*
 * Builds a throwaway SQL instance in a temporary folder and runs the real server binary against it
 * as a child process. A world comes first: its environment map points the command-line tools, the
 * clients and the server at the same folder. Starting a server blocks until its first output line
 * yields the port, which clients then need in order to connect. The server's stdout serves only
 * for that line, while its stderr goes to a file that tests can read while it runs. The child's
 * pid is the state that start, stop and destruction share.
 */
#include "tests/tds/server_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace vesk::test_support {

std::string VeskSqlserverBinary() { return VESK_SQLSERVER_BINARY; }

// The instance has to exist before a login can be created in it. A failure in either step throws,
// so a test never runs on a half-made world.
TdsWorld::TdsWorld() {
  WriteFile(dir_ / "freetds.conf", "[global]\n  tds version = 7.4\n");
  const RunResult created = RunProgram(VeskdbBinary(), {"sql", "instance-create", "QUIRNA"}, Env());
  if (created.exit_code != 0) throw std::runtime_error(created.err);
  auto env = Env();
  // The command line carries only this variable's name; the password itself travels in the
  // environment.
  env["TEST_PASSWORD"] = kTestPassword;
  const RunResult login = RunProgram(
      VeskdbBinary(),
      {"sql", "login-create", kTestLogin, "--password-env", "TEST_PASSWORD", "--role", "dbcreator"},
      env);
  if (login.exit_code != 0) throw std::runtime_error(login.err);
}

std::map<std::string, std::string> TdsWorld::Env() const {
  return {{"VESK_INSTANCES", dir_ / "instances"},
          {"FREETDSCONF", dir_ / "freetds.conf"},
          {"HOME", dir_.path().string()},
          {"TDSVER", "7.4"}};
}

RunResult TdsWorld::Veskdb(const std::string& database, const std::string& sql) const {
  return RunProgram(VeskdbBinary(), {"sql", "--csv", "-d", database, "-Q", sql}, Env());
}

RunResult TdsWorld::CreateVesk(const std::string& then) const {
  const std::string create = "CREATE DATABASE Vesk ON (NAME=Vesk, FILENAME='" +
                             (dir_ / "Vesk.mdf") + "') LOG ON (NAME=Vesk_log, FILENAME='" +
                             (dir_ / "Vesk_log.ldf") + "')";
  // With `then` given, all of it runs as one script in a single call, and USE moves it from master
  // into the new database first.
  return Veskdb("master", then.empty() ? create : create + "\nUSE Vesk\n" + then);
}

ServerProcess::ServerProcess(const TdsWorld& world, std::vector<std::string> extra_args)
    : ServerProcess(world.Env(), world.dir().path().string(), std::move(extra_args)) {}

ServerProcess::ServerProcess(const std::map<std::string, std::string>& overlay,
                             const std::string& log_folder, std::vector<std::string> extra_args) {
  // The pid is the test process's own, so a second server started by it with the same folder
  // truncates and reuses this log.
  log_path_ = log_folder + "/server-" + std::to_string(::getpid()) + ".log";
  std::vector<std::string> args = {VeskSqlserverBinary(), "--instance", "QUIRNA"};
  // Only a separate "--listen" argument counts as the caller's own address. Port 0 makes the
  // kernel pick a free port, which is why the port must be read back below.
  if (std::find(extra_args.begin(), extra_args.end(), "--listen") == extra_args.end()) {
    args.insert(args.end(), {"--listen", "127.0.0.1:0"});
  }
  args.insert(args.end(), extra_args.begin(), extra_args.end());
  // These pointers reach into the strings of `args`, which must not change or go away before the
  // spawn; `envp` depends on `env_strings` likewise.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_strings;
  // Inherited variables that the overlay also names are left out, so the child sees one entry for
  // each of those names.
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry(*e);
    const auto eq = entry.find('=');
    if (eq != std::string::npos && overlay.count(entry.substr(0, eq)) == 0) {
      env_strings.push_back(entry);
    }
  }
  for (const auto& [k, v] : overlay) env_strings.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);

  int out[2];
  // Close-on-exec keeps both pipe ends out of the server; the copy that dup2 makes as its stdout
  // lacks the flag and stays open.
  if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, log_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  const int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // Without this close the parent would hold a write end itself, and a server that died early
  // would never show up as end of file.
  close(out[1]);
  if (rc != 0) {
    close(out[0]);
    throw std::runtime_error(std::string("cannot start the server: ") + std::strerror(rc));
  }
  // The first line names the port; a server that does not say so in 20 s has failed.
  std::string line;
  char c;
  pollfd p{out[0], POLLIN, 0};
  // The timeout starts anew with each byte. End of file also ends the loop, leaving a partial or
  // empty line for the check below.
  while (line.find('\n') == std::string::npos && poll(&p, 1, 20000) > 0 &&
         read(out[0], &c, 1) == 1) {
    line += c;
  }
  close(out[0]);
  const auto colon = line.rfind(':');
  const auto blank = line.find(' ', colon == std::string::npos ? 0 : colon);
  if (colon == std::string::npos || blank == std::string::npos) {
    // A constructor that throws gets no destructor call, so the child is stopped here, and before
    // its log is read.
    Stop();
    throw std::runtime_error("the server did not start: " + line + Log());
  }
  port_ = std::stoi(line.substr(colon + 1, blank - colon - 1));
  listening_ = line.substr(0, line.find('\n'));
}

ServerProcess::~ServerProcess() {
  if (pid_ > 0) Stop();
}

int ServerProcess::Stop() {
  // The pid is reset once the child is reaped, so a repeated call returns -1 and cannot signal an
  // unrelated process.
  if (pid_ <= 0) return -1;
  ::kill(pid_, SIGTERM);
  int status = 0;
  // A server that does not stop within 30 s is killed, and the test sees it.
  for (int i = 0; i < 300; ++i) {
    // WNOHANG returns 0 while the server still runs; 300 tries 100 ms apart make up the 30 s.
    // Death by SIGTERM (15) gives 143.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ::kill(pid_, SIGKILL);
  waitpid(pid_, &status, 0);
  pid_ = -1;
  return 128 + SIGKILL;
}

std::string ServerProcess::Log() const { return Exists(log_path_) ? ReadFile(log_path_) : ""; }

TestCertificate MakeTestCertificate(const std::string& folder, const std::string& name) {
  TestCertificate made{folder + "/" + name + ".crt", folder + "/" + name + ".key"};
  const RunResult r =
      RunProgram("/usr/bin/openssl",
                 {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                  "-keyout", made.key, "-out", made.certificate, "-days", "2", "-subj",
                  "/CN=localhost", "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1"});
  if (r.exit_code != 0) throw std::runtime_error("openssl req failed: " + r.err);
  ::chmod(made.key.c_str(), 0600);
  return made;
}

RunResult Tsql(const TdsWorld& world, int port, const std::string& script,
               const std::string& database, const std::string& password, const std::string& user) {
  // Numbers the scripts so that later calls in this process do not overwrite earlier ones.
  static int serial = 0;
  const std::string path = world.dir() / ("script-" + std::to_string(++serial) + ".sql");
  WriteFile(path, script);
  return RunProgram(
      "/usr/bin/tsql",
      {"-H", "127.0.0.1", "-p", std::to_string(port), "-U", user, "-P", password, "-D", database},
      world.Env(), path);
}

std::map<std::string, std::string> OdbcRunSettings(const ServerProcess& server,
                                                   const std::string& login,
                                                   const std::string& password) {
  // getenv gives null for an unset variable, from which a std::string must not be built.
  const char* sysini = std::getenv("ODBCSYSINI");
  return {{"VESK_SQL_ACCESS", "odbc"},
          {"VESK_SQL_ADDRESS", "127.0.0.1," + std::to_string(server.port())},
          {"VESK_SQL_LOGIN", login},
          {"VESK_SQL_PASSWORD", password},
          {"ODBCSYSINI", sysini ? sysini : ""},
          {"ODBCINSTINI", "odbcinst.ini"}};
}

}  // namespace vesk::test_support
