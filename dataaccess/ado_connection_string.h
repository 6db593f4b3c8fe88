#pragma once

// OLE DB connection strings, as every provider of the ADO-like model reads them:
// "keyword=value" pairs separated by ';'. Keywords ignore case and surrounding blanks; a value may
// be quoted with " or ' (the quote doubled inside) to hold ';'. A keyword given twice takes its
// last value.

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace vesk::ado {

struct ConnectionSettings {
  std::string provider;
  std::string server;
  std::string database;
  std::string attach_db_filename;
  std::optional<std::string> trusted_connection;  // Trusted_Connection or Integrated Security
  std::optional<std::string> user_id;
  std::optional<std::string> password;
  std::string data_type_compatibility;

  // True for Trusted_Connection=Yes/True/SSPI (or Integrated Security=SSPI).
  bool Trusted() const;
};

// Lower-case keyword -> value, as written; throws the provider's error for text that is
// not a connection string.
std::map<std::string, std::string> ParseConnectionString(std::string_view text);
ConnectionSettings ReadConnectionSettings(std::string_view text);

// An OLE DB provider's ProgID without the version it may carry ("SQLOLEDB.1" is
// "SQLOLEDB"), as written; a provider is found by it, ignoring case.
std::string ProviderProgId(std::string_view provider);

}  // namespace vesk::ado
