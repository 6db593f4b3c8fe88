/*
 * Turns an OLE DB connection string into ConnectionSettings. ParseConnectionString splits the text
 * into pairs under normalized keywords, and ReadConnectionSettings maps the synonyms of a keyword
 * to one field and ignores keywords it does not know. Broken syntax throws the error that
 * Malformed builds. Values are stored as text; Trusted interprets one of them later, and
 * ProviderProgId reduces a provider name to its form without a version.
 */
#include "dataaccess/ado_connection_string.h"

#include <algorithm>
#include <cctype>

#include "dataaccess/ado_provider_errors.h"
#include "dataaccess/ascii_text.h"

namespace vesk::ado {

namespace {

// Collapses the blanks inside a keyword: "Initial  Catalog" is "initial catalog".
std::string Keyword(std::string_view text) {
  std::string out;
  for (char c : Trim(text)) {
    if (std::isspace(static_cast<unsigned char>(c))) {
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      // Lower case is required because ReadConnectionSettings compares keywords exactly. The cast
      // is needed since std::tolower is undefined for negative char values.
      out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
  }
  return out;
}

Error Malformed() {
  return Error(hresult::kUnspecified,
               "Format of the initialization string does not conform to the OLE DB "
               "rules.");
}

}  // namespace

// A missing keyword counts as not trusted, and so does a value outside these three, such as "no".
bool ConnectionSettings::Trusted() const {
  if (!trusted_connection) return false;
  const std::string v = Lower(*trusted_connection);
  return v == "yes" || v == "true" || v == "sspi";
}

std::map<std::string, std::string> ParseConnectionString(std::string_view text) {
  std::map<std::string, std::string> pairs;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t eq = text.find('=', pos);
    const std::size_t semi = text.find(';', pos);
    // True when the current segment ends before the next '='. Thus ";;Server=x" passes its blank
    // segments, while "abc;Server=x" throws.
    if (eq == std::string_view::npos || (semi != std::string_view::npos && semi < eq)) {
      // A segment without '=' must be blank.
      const std::size_t end = semi == std::string_view::npos ? text.size() : semi;
      if (!Trim(text.substr(pos, end - pos)).empty()) throw Malformed();
      pos = end + 1;
      continue;
    }
    const std::string key = Keyword(text.substr(pos, eq - pos));
    if (key.empty()) throw Malformed();
    pos = eq + 1;
    while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos]))) ++pos;
    std::string value;
    // Quotes let a value hold semicolons and keep its outer blanks, which the unquoted branch
    // trims.
    if (pos < text.size() && (text[pos] == '"' || text[pos] == '\'')) {
      const char quote = text[pos++];
      bool closed = false;
      while (pos < text.size()) {
        if (text[pos] == quote) {
          // A doubled quote stands for one quote character: 'it''s' yields it's.
          if (pos + 1 < text.size() && text[pos + 1] == quote) {
            value += quote;
            pos += 2;
            continue;
          }
          ++pos;
          closed = true;
          break;
        }
        value += text[pos++];
      }
      if (!closed) throw Malformed();
      while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos]))) ++pos;
      // After the closing quote only blanks may precede the semicolon or the end, so "a"b throws.
      if (pos < text.size() && text[pos] != ';') throw Malformed();
      ++pos;
    } else {
      // Only the first '=' of a segment separates, so in key=a=b the value is a=b. An empty value
      // is stored as an empty string.
      const std::size_t end = text.find(';', pos);
      value = std::string(Trim(
          text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos)));
      pos = end == std::string_view::npos ? text.size() : end + 1;
    }
    // When the same keyword occurs twice, the later value replaces the earlier one.
    pairs[key] = std::move(value);
  }
  return pairs;
}

std::string ProviderProgId(std::string_view provider) {
  const std::size_t dot = provider.rfind('.');
  // A trailing dot has to be caught here, because all_of is true for an empty range and would
  // treat the missing version as a number.
  if (dot == std::string_view::npos || dot + 1 == provider.size()) return std::string(provider);
  const std::string_view version = provider.substr(dot + 1);
  const bool numbered = std::all_of(version.begin(), version.end(), [](char c) {
    return std::isdigit(static_cast<unsigned char>(c));
  });
  // Only the last part is dropped, and only if it is all digits: "MSOLEDBSQL.1" becomes
  // "MSOLEDBSQL", while "A.B" stays whole.
  return std::string(numbered ? provider.substr(0, dot) : provider);
}

ConnectionSettings ReadConnectionSettings(std::string_view text) {
  ConnectionSettings s;
  for (const auto& [key, value] : ParseConnectionString(text)) {
    if (key == "provider") {
      s.provider = value;
    } else if (key == "server" || key == "data source" || key == "address" || key == "addr" ||
               key == "network address") {
      s.server = value;
    } else if (key == "database" || key == "initial catalog") {
      s.database = value;
    } else if (key == "attachdbfilename" || key == "initial file name") {
      s.attach_db_filename = value;
    } else if (key == "trusted_connection" || key == "integrated security") {
      s.trusted_connection = value;
    } else if (key == "user id" || key == "uid" || key == "user") {
      s.user_id = value;
    } else if (key == "password" || key == "pwd") {
      s.password = value;
    } else if (key == "datatypecompatibility") {
      s.data_type_compatibility = value;
    }
    // Other keywords (Application Name, Connect Timeout, ...) change nothing here.
  }
  return s;
}

}  // namespace vesk::ado
