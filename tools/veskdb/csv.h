#pragma once

// Query output of both engines as CSV (RFC 4180 quoting, lines ended by "\n"): a header line of
// column names, then one line per row. Null is an empty field; an empty text is "".

#include <ostream>
#include <string>

#include "dataaccess/sqlserver/session.h"

namespace vesk::veskdb {

std::string CsvField(const std::string& text, bool force_quotes = false);
void WriteCsv(std::ostream& out, const sqlserver::ResultSet& result);

}  // namespace vesk::veskdb
