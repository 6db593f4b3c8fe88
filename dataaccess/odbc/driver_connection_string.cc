#include "dataaccess/odbc/driver_connection_string.h"

#include "dataaccess/ado_connection_string.h"
#include "dataaccess/ascii_text.h"
#include "dataaccess/odbc/sql_literal.h"
#include "platform/error.h"

namespace vesk::odbc {

namespace {

struct Address {
  std::string host;
  std::string port;  // empty: ask the browser for the instance's port
};

// "host,port" or "host:port"; a bare host keeps the default port 1433.
Address SplitAddress(const std::string& text) {
  const auto at = text.find_last_of(",:");
  if (at == std::string::npos) return {text, "1433"};
  return {text.substr(0, at), text.substr(at + 1)};
}

// The server part of `.\NAME`: the local machine's names stand for localhost.
std::string HostOf(const std::string& server, std::string& instance) {
  std::string host = server;
  const auto slash = server.find('\\');
  if (slash != std::string::npos) {
    host = server.substr(0, slash);
    instance = server.substr(slash + 1);
  }
  if (host.empty() || host == "." || EqualsIgnoreCase(host, "(local)")) host = "localhost";
  return host;
}

// FreeTDS 1.3 through unixODBC does not read a doubled '}' inside braces back as one, so
// a value holding '}' cannot reach it intact: it is refused rather than sent altered.
void Add(std::string& out, const char* keyword, const std::string& value, bool freetds) {
  if (freetds && value.find('}') != std::string::npos) {
    throw Error(errnum::kInvalidArgument,
                std::string("The setting ") + keyword +
                    " holds a '}', which the FreeTDS driver cannot take in a connection string.");
  }
  out += keyword;
  out += '=';
  out += BraceValue(value);
  out += ';';
}

}  // namespace

std::string BraceValue(const std::string& value) { return Enclosed(value, '{', '}'); }

bool IsFreeTds(const std::string& driver) {
  return Lower(driver).find("freetds") != std::string::npos;
}

std::string DriverConnectionString(const std::string& ole_db_string, const std::string& driver,
                                   const OdbcSettings& settings) {
  const ado::ConnectionSettings parsed = ado::ReadConnectionSettings(ole_db_string);
  const bool freetds = IsFreeTds(driver);
  std::string instance;
  const std::string host = HostOf(parsed.server, instance);

  std::string out;
  Add(out, "Driver", driver, freetds);
  if (!settings.address.empty()) {
    const Address address = SplitAddress(settings.address);
    if (freetds) {
      Add(out, "Server", address.host, freetds);
      Add(out, "Port", address.port, freetds);
    } else {
      Add(out, "Server", "tcp:" + address.host + "," + address.port, freetds);
    }
  } else {
    Add(out, "Server", instance.empty() ? host : host + "\\" + instance, freetds);
  }
  if (!parsed.database.empty()) Add(out, "Database", parsed.database, freetds);
  if (!parsed.attach_db_filename.empty()) {
    Add(out, "AttachDBFilename", parsed.attach_db_filename, freetds);
  }
  if (!settings.login.empty()) {
    Add(out, "UID", settings.login, freetds);
    Add(out, "PWD", settings.password, freetds);
  } else {
    Add(out, "Trusted_Connection", "Yes", freetds);
  }
  if (!settings.language.empty()) Add(out, "Language", settings.language, freetds);
  if (freetds) {
    Add(out, "TDS_Version", "7.4", freetds);
    // Text travels as UTF-8 both ways, whatever the process's locale.
    Add(out, "ClientCharset", "UTF-8", freetds);
    // The largest packet a server grants (FreeTDS asks for 4096 otherwise): a row copy's
    // statement of a thousand rows goes in an eighth of the packets, each a system call
    // on both sides.
    Add(out, "PacketSize", "32767", freetds);
    if (settings.encrypt == "yes") Add(out, "Encryption", "require", freetds);
    if (settings.encrypt == "no") Add(out, "Encryption", "off", freetds);
  } else {
    Add(out, "Encrypt", settings.encrypt.empty() ? "yes" : settings.encrypt, freetds);
  }
  return out;
}

}  // namespace vesk::odbc
