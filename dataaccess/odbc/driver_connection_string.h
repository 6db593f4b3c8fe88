#pragma once

// The OLE DB connection strings the run builds, translated into the ODBC driver's own.

#include <string>

#include "dataaccess/odbc/settings.h"

namespace vesk::odbc {

// One ODBC value in braces with '}' doubled, so that no value can end itself early and
// add a keyword of its own.
std::string BraceValue(const std::string& value);

// `Server=.\NAME` (also "(local)", "localhost"): the local machine's instance NAME, found
// through the SQL Server Browser unless settings.address names host and port. Database
// and AttachDBFilename are kept; the login of the settings or a trusted connection;
// TDS 7.4 pinned for FreeTDS; encryption per the settings. `driver` is the driver that
// stands for the string's provider. Throws vesk::Error for text that is not a connection
// string.
std::string DriverConnectionString(const std::string& ole_db_string, const std::string& driver,
                                   const OdbcSettings& settings);

// Whether `driver` names FreeTDS, which takes its own keywords (Port, TDS_Version,
// Encryption, ClientCharset).
bool IsFreeTds(const std::string& driver);

}  // namespace vesk::odbc
