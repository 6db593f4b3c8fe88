/*
 * Splits a server argument into host, instance and port by cutting pieces off a view of the text:
 * the prefix first, then the port from the right, then the instance, with the host as what
 * remains. For "tcp:db1\SALES,1433" that gives port 1433, instance SALES and host db1.
 */
#include "tools/veskdb/server_name.h"

#include <CLI/CLI.hpp>
#include <charconv>

#include "dataaccess/ascii_text.h"

namespace vesk::veskdb {

bool ServerName::IsLocal() const {
  const std::string h = Lower(host);
  return h == "localhost" || h == "127.0.0.1" || h == "::1";
}

ServerName ParseServerName(const std::string& text) {
  std::string_view value = Trim(text);
  if (Lower(value.substr(0, 4)) == "tcp:") value.remove_prefix(4);
  ServerName name;
  if (const std::size_t comma = value.find(','); comma != std::string_view::npos) {
    const std::string_view digits = Trim(value.substr(comma + 1));
    int port = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
    // The end check refuses trailing characters, so "1433x" fails although from_chars reads 1433
    // from it; an empty port fails through ec.
    if (ec != std::errc() || end != digits.data() + digits.size() || port < 1 || port > 65535) {
      throw CLI::ValidationError("-S", "the port after ',' must be a number from 1 to 65535");
    }
    name.port = port;
    value = value.substr(0, comma);
  }
  if (const std::size_t slash = value.find('\\'); slash != std::string_view::npos) {
    name.instance = std::string(value.substr(slash + 1));
    value = value.substr(0, slash);
  }
  name.host = std::string(Trim(value));
  if (name.host == "." || Lower(name.host) == "(local)") name.host = "localhost";
  if (name.host.empty()) throw CLI::ValidationError("-S", "names no host");
  return name;
}

}  // namespace vesk::veskdb
