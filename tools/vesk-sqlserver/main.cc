// vesk-sqlserver: serves a stand-in SQL Server instance over TDS 7.4, so that SQL Server
// clients written elsewhere can use it. It listens on loopback unless told otherwise, and
// beyond loopback only with a certificate, encrypting every connection; SIGTERM stops it
// after every connection has ended and rolled back what it left open.

#include <signal.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <mutex>
#include <thread>

#include "dataaccess/sqlserver/server/server.h"
#include "dataaccess/sqlserver/storage/catalog.h"
#include "env/os_error.h"
#include "env/pipe.h"
#include "platform/error.h"
#include "platform/printable.h"
#include "tds/browser.h"
#include "tds/listener.h"
#include "tds/tls_context.h"

namespace {

// Lives until the process ends: the handler may run at any moment.
vesk::env::Pipe* g_stop_pipe = nullptr;

// Writes one byte and returns, because a handler can interrupt the process at any point. Serve
// hands the read end of this pipe to the listener and the browser, so the signal reaches their
// loops as input waiting to be read.
void OnStopSignal(int) { g_stop_pipe->WriteAll("\1"); }

void InstallStopHandlers() {
  try {
    // The pipe has to exist before either handler is installed: OnStopSignal uses the pointer
    // without a null test.
    g_stop_pipe = new vesk::env::Pipe();
  } catch (const vesk::env::OsError&) {
    throw vesk::Error(vesk::errnum::kInvalidArgument, "No pipe for the stop signal.");
  }
  // The braces zero the whole structure, so sa_flags is 0 and SA_RESTART is not set: a blocking
  // call cut short by the signal can return with EINTR instead of resuming.
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  // Writing to a connection whose client has gone would otherwise raise SIGPIPE and end the whole
  // process; ignored, the write fails with EPIPE instead.
  signal(SIGPIPE, SIG_IGN);
}

struct Options {
  std::string instance;
  std::string listen = "127.0.0.1:1433";
  int max_connections = 64;
  long lock_timeout = 0;
  long login_timeout = 30;
  long login_delay_ms = 100;
  long login_delay_max = 10;
  std::size_t max_request_mib = 64;
  std::size_t output_buffer_kib = vesk::tds::kDefaultOutputBuffer >> 10;
  bool browser = false;
  int browser_port = 1434;
  std::string certificate_file;
  std::string key_file;
  bool require_encryption = false;
};

// Beyond loopback, logins and data would cross the network: only encrypted, with a
// certificate the clients can check.
void ChooseEncryption(const Options& o, bool loopback, vesk::tds::ServerConfig& config) {
  using namespace vesk;
  // The two tests differ exactly when one file is given without the other. Past this check, an
  // empty certificate name means that the key name is empty too.
  if (o.certificate_file.empty() != o.key_file.empty()) {
    throw Error(errnum::kInvalidArgument, "--cert and --key go together.");
  }
  if (o.certificate_file.empty()) {
    if (!loopback) {
      throw Error(errnum::kInvalidArgument,
                  "Listening beyond loopback needs --cert and --key: every connection is then "
                  "encrypted, since logins and data would otherwise cross the network in the "
                  "clear.");
    }
    if (o.require_encryption) {
      throw Error(errnum::kInvalidArgument, "--require-encryption needs --cert and --key.");
    }
    return;
  }
  config.tls = tds::TlsContext::Load(o.certificate_file, o.key_file);
  // On loopback a certificate merely makes encryption available, unless --require-encryption is
  // given; beyond loopback encryption is required whatever the flag says.
  config.require_encryption = o.require_encryption || !loopback;
}

int Serve(const Options& o) {
  using namespace vesk;
  const sqlserver::ServerOptions server = sqlserver::ServerOptions::FromEnvironment();
  tds::ServerConfig config;
  config.instance_folder =
      sqlserver::ResolveInstanceFolder(server.instances_folder, ".\\" + o.instance);
  char host[256] = {};
  ::gethostname(host, sizeof host - 1);
  config.server_name = std::string(host) + "\\" + o.instance;
  config.lock_timeout_seconds = o.lock_timeout;
  config.limits.idle = std::chrono::seconds(o.login_timeout);
  config.login_deadline = std::chrono::seconds(o.login_timeout);
  if (o.login_delay_ms > 0) {
    tds::LoginThrottle::Settings throttle;
    throttle.first = std::chrono::milliseconds(o.login_delay_ms);
    throttle.cap = std::max<std::chrono::milliseconds>(throttle.first,
                                                       std::chrono::seconds(o.login_delay_max));
    config.throttle = std::make_shared<tds::LoginThrottle>(throttle);
  }
  config.limits.max_message = o.max_request_mib << 20;
  config.output_buffer = o.output_buffer_kib << 10;

  const tds::ListenAddress address = tds::ParseListenAddress(o.listen);
  ChooseEncryption(o, tds::IsLoopback(address.host), config);
  auto log_mutex = std::make_shared<std::mutex>();
  tds::LogSink log = [log_mutex](const std::string& line) {
    // Lines carry names, databases and texts that clients chose: a line break in one
    // must not start a line of its own.
    const std::string printable = platform::Printable(line);
    std::lock_guard lock(*log_mutex);
    std::cerr << "vesk-sqlserver: " << printable << std::endl;
  };
  tds::Listener listener(config, o.max_connections, log);
  const int port = listener.Bind(address);
  std::unique_ptr<tds::Browser> browser;
  if (o.browser) {
    browser = std::make_unique<tds::Browser>(tds::BrowserInstance{host, o.instance, port});
    const int browser_port = browser->Bind({address.host, o.browser_port});
    log("answering browser requests on UDP port " + std::to_string(browser_port));
  }
  InstallStopHandlers();
  std::thread browser_thread;
  if (browser) browser_thread = std::thread([&] { browser->Serve(g_stop_pipe->read_end()); });
  // The first line of standard output says where to connect; tests read it.
  std::cout << "listening on " << tds::AddressText(address.host, port) << " for instance "
            << o.instance << std::endl;
  log(!config.tls                 ? "encryption: not offered (no certificate)"
      : config.require_encryption ? "encryption: required on every connection"
                                  : "encryption: the login always, the rest when the client asks");
  listener.Serve(g_stop_pipe->read_end());
  if (browser_thread.joinable()) browser_thread.join();
  log("stopped");
  return 0;
}

}  // namespace

// Differs from the 1 that main returns when Serve throws, so a script can tell a wrong command
// line from a server that failed.
constexpr int kUsageError = 2;

int main(int argc, char** argv) {
  // Named here, not from argv[0]: the usage line names the program, not the path it ran from.
  CLI::App app{"vesk-sqlserver: a TDS server in front of a stand-in SQL Server instance",
               "vesk-sqlserver"};
  app.set_version_flag("--version", std::string("vesk-sqlserver ") + VESK_VERSION);
  Options o;
  app.add_option("--instance", o.instance, "Instance name under $VESK_INSTANCES")->required();
  app.add_option("--listen", o.listen, "Address to listen on: HOST:PORT (port 0: any free one)")
      ->capture_default_str();
  app.add_option("--max-connections", o.max_connections, "Clients served at once")
      ->capture_default_str()
      ->check(CLI::Range(1, 10000));
  // At most what SET LOCK_TIMEOUT can ask for (2^31 - 1 ms): a deadline further off than
  // the clock can count would overflow.
  app.add_option("--lock-timeout", o.lock_timeout,
                 "Seconds a statement may wait for a lock or run (0: no limit)")
      ->capture_default_str()
      ->check(CLI::Range(0L, 2147483L));
  app.add_option("--login-timeout", o.login_timeout,
                 "Seconds a new connection may take from its accept to the reply to its login")
      ->capture_default_str()
      ->check(CLI::Range(1, 3600));
  app.add_option("--login-delay-ms", o.login_delay_ms,
                 "Delay after a failed login, doubling with each failure in a row from the same "
                 "address or for the same login (0: none)")
      ->capture_default_str()
      ->check(CLI::Range(0L, 60000L));
  app.add_option("--login-delay-max", o.login_delay_max,
                 "Seconds the delay after failed logins grows to at most")
      ->capture_default_str()
      ->check(CLI::Range(1L, 600L));
  app.add_option("--max-request-mib", o.max_request_mib, "Largest request a client may send")
      ->capture_default_str()
      ->check(CLI::Range(1, 2048));
  app.add_option("--output-buffer-kib", o.output_buffer_kib,
                 "What a reply may hold before it is sent to the client")
      ->capture_default_str()
      ->check(CLI::Range(4, 65536));
  app.add_flag("--browser", o.browser,
               "Answer SQL Server Browser requests (SSRP over UDP) so that clients given "
               "host\\NAME find the port");
  app.add_option("--browser-port", o.browser_port, "UDP port for --browser (tests use another)")
      ->capture_default_str()
      ->check(CLI::Range(0, 65535));
  app.add_option("--cert,--certificate", o.certificate_file,
                 "Certificate (PEM, with its chain) for TLS; needed beyond loopback");
  app.add_option("--key", o.key_file,
                 "Private key of the certificate (PEM, no passphrase; a file only its owner can "
                 "read)");
  app.add_flag("--require-encryption", o.require_encryption,
               "Refuse clients that do not encrypt the whole connection (always so beyond "
               "loopback)");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // --help and --version end here too, with 0; every usage error is 2.
    return app.exit(e) == 0 ? 0 : kUsageError;
  }
  try {
    return Serve(o);
  } catch (const vesk::Error& e) {
    std::cerr << "vesk-sqlserver: " << e.Description() << std::endl;
    return 1;
  } catch (const std::exception& e) {
    std::cerr << "vesk-sqlserver: " << e.what() << std::endl;
    return 1;
  }
}
