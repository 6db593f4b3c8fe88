#pragma once

// Query output of both engines as CSV (RFC 4180 quoting, lines ended by "\n"): a header line of
// column names, then one line per row. Null is an empty field; an empty text is "".

#include <ostream>
#include <string>
#include <string_view>

#include "dataaccess/sqlserver/server/session.h"

namespace vesk::veskdb {

// How a result set is written: the separator between fields, and whether the header comes.
struct CsvStyle {
  std::string separator = ",";
  bool header = true;
};

// Quotes `text` when it holds the separator, a quote or a line break.
std::string CsvField(const std::string& text, bool force_quotes = false,
                     std::string_view separator = ",");
// A column without a name is headed "(No column name)", as the server's own tools head it:
// an empty header line would look like the blank line between result sets.
void WriteCsv(std::ostream& out, const sqlserver::ResultSet& result, const CsvStyle& style = {});

}  // namespace vesk::veskdb
