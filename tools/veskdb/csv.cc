#include "tools/veskdb/csv.h"

namespace vesk::veskdb {

std::string CsvField(const std::string& text, bool force_quotes) {
  if (!force_quotes && text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

void WriteCsv(std::ostream& out, const sqlserver::ResultSet& result) {
  for (std::size_t i = 0; i < result.columns.size(); ++i) {
    if (i > 0) out << ',';
    out << CsvField(result.columns[i].name);
  }
  out << '\n';
  for (const auto& row : result.rows) {
    for (std::size_t i = 0; i < row.size(); ++i) {
      if (i > 0) out << ',';
      if (sqlserver::IsNull(row[i])) continue;
      const std::string text = sqlserver::ToDisplayText(row[i], result.columns[i].type);
      out << CsvField(text, text.empty());
    }
    out << '\n';
  }
}

}  // namespace vesk::veskdb
