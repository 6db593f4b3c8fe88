/*
 * Writes a result set row by row straight to the stream, with no measuring pass first. WriteCsv
 * tells NULL from empty text, and CsvField decides whether a text needs quotes.
 */
#include "tools/veskdb/csv.h"

#include "dataaccess/literal_forms.h"

namespace vesk::veskdb {

std::string CsvField(const std::string& text, bool force_quotes, std::string_view separator) {
  // An empty separator would be found at position 0 of any text, so without the check every field
  // would be quoted.
  const bool plain = text.find_first_of("\"\r\n") == std::string::npos &&
                     (separator.empty() || text.find(separator) == std::string::npos);
  if (!force_quotes && plain) return text;
  return Enclosed(text, '"', '"');
}

void WriteCsv(std::ostream& out, const sqlserver::ResultSet& result, const CsvStyle& style) {
  if (style.header) {
    for (std::size_t i = 0; i < result.columns.size(); ++i) {
      if (i > 0) out << style.separator;
      const std::string& name = result.columns[i].name;
      out << (name.empty() ? "(No column name)" : CsvField(name, false, style.separator));
    }
    out << '\n';
  }
  for (const auto& row : result.rows) {
    for (std::size_t i = 0; i < row.size(); ++i) {
      if (i > 0) out << style.separator;
      // The separator is already written, so a NULL keeps its place: 1, NULL, 2 gives 1,,2.
      if (sqlserver::IsNull(row[i])) continue;
      const std::string text = sqlserver::ToDisplayText(row[i], result.columns[i].type);
      out << CsvField(text, text.empty(), style.separator);
    }
    out << '\n';
  }
}

}  // namespace vesk::veskdb
