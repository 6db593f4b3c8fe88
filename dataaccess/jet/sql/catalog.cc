/*
 * Turns a name into a SQLite identifier: my"t becomes "my""t".
 */
#include "dataaccess/jet/sql/catalog.h"

namespace vesk::jet::sql {

std::string QuoteIdentifier(const std::string& name) {
  std::string out = "\"";
  for (char c : name) {
    out += c;
    if (c == '"') out += '"';
  }
  out += '"';
  return out;
}

}  // namespace vesk::jet::sql
