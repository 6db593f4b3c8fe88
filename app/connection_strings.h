#pragma once

#include <string>

namespace vesk::app {

// The provider name that selects the older form of the connection strings. Compared
// exactly: "SQLOLEDB" in capitals takes the named-provider form.
inline constexpr const char* kOlderProvider = "sqloledb";
inline constexpr const char* kPreferredProvider = "MSOLEDBSQL";
// The local named instance. The backslash belongs to the server name.
inline constexpr const char* kServer = ".\\QUIRNA";

// The string for the data database Vesk, attaching data_path + "Vesk.mdf". The folder
// goes in unchanged, unless it holds what the string's syntax reads as its own (a ';',
// a leading quote, blanks at either end): then the file name is a quoted value.
std::string BuildDataConnectionString(const std::string& provider, const std::string& data_path);
// The string for the instance's master database.
std::string BuildMasterConnectionString(const std::string& provider);

}  // namespace vesk::app
