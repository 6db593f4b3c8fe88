#include "app/connection_strings.h"

namespace vesk::app {

namespace {
bool OlderForm(const std::string& provider) { return provider == kOlderProvider; }
}  // namespace

std::string BuildDataConnectionString(const std::string& provider, const std::string& data_path) {
  if (OlderForm(provider)) {
    return std::string("Provider=sqloledb;Server=") + kServer + ";AttachDBFilename=" + data_path +
           "Vesk.mdf;Database=Vesk;Trusted_Connection=Yes;";
  }
  return "Provider=" + provider + ";Server=" + kServer + ";AttachDBFilename=" + data_path +
         "Vesk.mdf;Database=Vesk;Trusted_Connection=Yes;DataTypeCompatibility=80;";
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
