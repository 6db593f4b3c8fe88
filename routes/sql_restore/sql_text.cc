#include "routes/sql_restore/sql_text.h"

#include <algorithm>

namespace vesk::routes::sql_text {
namespace {

// Doubles only the closing character, the one that could end the quoted text early: a]b becomes
// [a]]b], and O'Neil becomes N'O''Neil'.
std::string Enclose(std::string_view text, std::string_view open, char close) {
  std::string out(open);
  out.reserve(text.size() + open.size() + 2);
  for (char c : text) {
    out += c;
    if (c == close) out += c;
  }
  out += close;
  return out;
}

}  // namespace

std::string DelimitedName(std::string_view name) { return Enclose(name, "[", ']'); }

std::string UnicodeLiteral(std::string_view text) { return Enclose(text, "N'", '\''); }

std::string RestoreStatement(std::string_view backup_path, std::string_view data_folder) {
  const std::string folder(data_folder);
  return std::string(kRestoreSideDatabase) + "FROM DISK = " + UnicodeLiteral(backup_path) +
         " WITH REPLACE, MOVE N'Vesk' TO " + UnicodeLiteral(folder + "Veskback.mdf") +
         ", MOVE N'Vesk_log' TO " + UnicodeLiteral(folder + "Veskback_log.ldf") + ", RECOVERY";
}

std::string LiveTableQuery(std::string_view table) {
  return "SELECT * FROM Vesk.INFORMATION_SCHEMA.TABLES WHERE TABLE_NAME = " + UnicodeLiteral(table);
}

// `database` goes in bare, unlike `table`, so it must be a plain identifier.
std::string ColumnQuery(std::string_view database, std::string_view table) {
  return "SELECT COLUMN_NAME, DATA_TYPE FROM " + std::string(database) +
         ".INFORMATION_SCHEMA.COLUMNS WHERE TABLE_NAME = " + UnicodeLiteral(table);
}

std::string CommonColumnText(const std::vector<std::string>& side_columns,
                             const std::vector<std::string>& live_columns) {
  std::string text;
  for (const std::string& column : side_columns) {
    // Side columns Id, Name, Old against live columns Name, Id give "[Id],[Name]".
    if (std::find(live_columns.begin(), live_columns.end(), column) == live_columns.end()) {
      continue;
    }
    if (!text.empty()) text += ',';
    text += DelimitedName(column);
  }
  return text;
}

std::string TruncateStatement(std::string_view table) {
  return "TRUNCATE TABLE " + DelimitedName(table);
}

std::string SideRowCountQuery(std::string_view table) {
  return "SELECT COUNT(*) FROM Veskback.dbo." + DelimitedName(table);
}

// `column_text` must already be delimited and not empty. The same list serves both halves, so
// values pair up by name even where the two tables order their columns differently.
std::string CopyStatement(std::string_view table, std::string_view column_text) {
  const std::string columns(column_text);
  return "INSERT INTO " + DelimitedName(table) + " (" + columns + ") SELECT " + columns +
         " FROM Veskback.dbo." + DelimitedName(table);
}

}  // namespace vesk::routes::sql_text
