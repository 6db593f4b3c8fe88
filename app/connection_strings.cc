#include "app/connection_strings.h"

#include <cctype>

namespace vesk::app {

namespace {
bool OlderForm(const std::string& provider) { return provider == kOlderProvider; }

// A value goes in as it stands unless the string's own syntax would read it otherwise: a
// ';' would end it (and what follows could name another database), a leading quote would
// open a quoted value, and blanks at either end would be dropped. Such a value is
// enclosed in double quotes with its double quotes doubled, as OLE DB reads it.
std::string Value(const std::string& text) {
  const bool plain = text.find(';') == std::string::npos &&
                     (text.empty() || (text.front() != '"' && text.front() != '\'' &&
                                       !std::isspace(static_cast<unsigned char>(text.front())) &&
                                       !std::isspace(static_cast<unsigned char>(text.back()))));
  if (plain) return text;
  std::string quoted = "\"";
  for (const char c : text) {
    quoted += c;
    if (c == '"') quoted += '"';
  }
  return quoted + "\"";
}
}  // namespace

std::string BuildDataConnectionString(const std::string& provider, const std::string& data_path) {
  if (OlderForm(provider)) {
    return std::string("Provider=sqloledb;Server=") + kServer +
           ";AttachDBFilename=" + Value(data_path + "Vesk.mdf") +
           ";Database=Vesk;Trusted_Connection=Yes;";
  }
  return "Provider=" + provider + ";Server=" + kServer +
         ";AttachDBFilename=" + Value(data_path + "Vesk.mdf") +
         ";Database=Vesk;Trusted_Connection=Yes;DataTypeCompatibility=80;";
}

std::string BuildMasterConnectionString(const std::string& provider) {
  if (OlderForm(provider)) {
    return std::string("Provider=sqloledb;Server=") + kServer +
           ";Database=master;Trusted_Connection=Yes;";
  }
  return "Provider=" + provider + ";Server=" + kServer +
         ";Database=master;Trusted_Connection=Yes;DataTypeCompatibility=80;";
}

}  // namespace vesk::app
