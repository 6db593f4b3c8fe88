/*
 * Builds the ODBC settings from environment variables, starting from the defaults in the
 * structure, and decides whether ODBC is used at all. An unset variable and an empty one count as
 * the same. A password file that cannot be read or a password without a login throws instead of
 * falling back to another way of connecting.
 */
#include "dataaccess/odbc/settings.h"

#include <cstdlib>

#include "env/owner_only_file.h"
#include "platform/error.h"

namespace vesk::odbc {

namespace {

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

std::string Upper(std::string text) {
  for (char& c : text) {
    // Plain ASCII folding that ignores the locale, so sqloledb finds the key SQLOLEDB under any
    // language setting.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// The password file must be a regular file that nobody but its owner (this user) can
// read or write: anything else may have been read by somebody else already.
std::string ReadPasswordFile(const std::string& path) {
  std::string text;
  switch (env::ReadOwnerOnlyFile(path, /*follow_links=*/false, std::string().max_size(), text)) {
    case env::OwnerOnlyRead::kRead:
      break;
    case env::OwnerOnlyRead::kCannotRead:
      throw Error(errnum::kFileNotFound, "The SQL password file cannot be read: " + path);
    case env::OwnerOnlyRead::kNotOwnerOnly:
      throw Error(errnum::kPermissionDenied,
                  "The SQL password file must be a file only its owner can read: " + path);
  }
  // One line: the line end an editor adds is not part of the password.
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

}  // namespace

std::optional<std::string> OdbcSettings::DriverFor(const std::string& provider) const {
  const auto it = drivers.find(Upper(provider));
  if (it == drivers.end()) return std::nullopt;
  return it->second;
}

OdbcSettings OdbcSettings::FromEnvironment() {
  OdbcSettings settings;
  // Only providers already in the map are looked up, so the environment can replace a driver's
  // name but not add a provider; an empty variable keeps the default.
  for (auto& [provider, driver] : settings.drivers) {
    const std::string chosen = Env(("VESK_ODBC_DRIVER_" + provider).c_str());
    if (!chosen.empty()) driver = chosen;
  }
  settings.address = Env("VESK_SQL_ADDRESS");
  settings.login = Env("VESK_SQL_LOGIN");
  settings.encrypt = Env("VESK_SQL_ENCRYPT");
  settings.language = Env("VESK_SQL_LANGUAGE");
  const std::string password_file = Env("VESK_SQL_PASSWORD_FILE");
  if (!password_file.empty()) {
    // The file wins: when one is named, VESK_SQL_PASSWORD is not looked at, even if the file is
    // empty.
    settings.password = ReadPasswordFile(password_file);
  } else {
    settings.password = Env("VESK_SQL_PASSWORD");
  }
  if (settings.login.empty() && !settings.password.empty()) {
    throw Error(errnum::kInvalidArgument, "A SQL password is set without VESK_SQL_LOGIN.");
  }
  return settings;
}

bool UseOdbcFromEnvironment() {
  const std::string access = Env("VESK_SQL_ACCESS");
  if (access.empty() || access == "in-process") return false;
  if (access == "odbc") return true;
  // The comparison is exact, so ODBC in capitals also ends here rather than quietly choosing the
  // in-process way.
  throw Error(errnum::kInvalidArgument,
              "VESK_SQL_ACCESS must be \"in-process\" or \"odbc\", not \"" + access + "\".");
}

}  // namespace vesk::odbc
