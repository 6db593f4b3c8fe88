#pragma once

// How a run reaches a real SQL Server through ODBC: which driver stands for each OLE DB
// provider, where the instance listens, and which login is used. Read from the
// environment; the password never leaves this structure but into the driver's string.

#include <map>
#include <optional>
#include <string>

namespace vesk::odbc {

struct OdbcSettings {
  // OLE DB provider name, upper case -> ODBC driver name as unixODBC registers it.
  std::map<std::string, std::string> drivers = {{"MSOLEDBSQL", "ODBC Driver 18 for SQL Server"},
                                                {"SQLOLEDB", "FreeTDS"}};
  // "host,port" (or "host:port"): the instance's address without asking the browser.
  std::string address;
  // A SQL login; without one the connection is trusted (Kerberos).
  std::string login;
  std::string password;
  // "yes", "no", or empty for the driver's own default (Microsoft's driver: yes).
  std::string encrypt;
  // The language the session asks for at login; empty: Microsoft's driver asks for none
  // (the login's default language), FreeTDS for its own (us_english).
  std::string language;

  // The driver standing for `provider` (compared ignoring case, as OLE DB ProgIDs are);
  // nullopt when no driver stands for it.
  std::optional<std::string> DriverFor(const std::string& provider) const;

  // VESK_ODBC_DRIVER_MSOLEDBSQL, VESK_ODBC_DRIVER_SQLOLEDB, VESK_SQL_ADDRESS,
  // VESK_SQL_LANGUAGE, VESK_SQL_LOGIN, VESK_SQL_PASSWORD or VESK_SQL_PASSWORD_FILE (a file only its
  // owner may read or write), VESK_SQL_ENCRYPT. Throws vesk::Error for a password file that others
  // may read, or a password without a login.
  static OdbcSettings FromEnvironment();
};

// Whether the run reaches SQL Server through ODBC (VESK_SQL_ACCESS=odbc) rather than
// the in-process stand-in (VESK_SQL_ACCESS unset or "in-process").
bool UseOdbcFromEnvironment();

}  // namespace vesk::odbc
