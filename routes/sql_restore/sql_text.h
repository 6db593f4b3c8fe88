#pragma once

// The T-SQL text of the SQL Server backup route. Names and paths come from the data
// folder and from the catalogues of two databases, so none of them may change what a
// statement does: names go in as delimited identifiers, paths and names-as-values as
// Unicode string literals.

#include <string>
#include <string_view>
#include <vector>

namespace vesk::routes::sql_text {

// [name], each ']' doubled.
std::string DelimitedName(std::string_view name);
// N'text', each single quote doubled.
std::string UnicodeLiteral(std::string_view text);

// The start of every restore of the side database, and of no other statement.
inline constexpr std::string_view kRestoreSideDatabase = "RESTORE DATABASE [Veskback] ";
// RESTORE DATABASE [Veskback] from `backup_path`, with the side database's two files moved
// into `data_folder` (which ends with a separator).
std::string RestoreStatement(std::string_view backup_path, std::string_view data_folder);

// The side database's list of tables, views included, in the server's order.
inline constexpr std::string_view kSideTablesQuery =
    "SELECT * FROM Veskback.INFORMATION_SCHEMA.TABLES";
// Rows of the live database's list of tables named `table`.
std::string LiveTableQuery(std::string_view table);
// COLUMN_NAME, DATA_TYPE of `table` in `database` ("vesk" or "veskback").
std::string ColumnQuery(std::string_view database, std::string_view table);

// The delimited names of the side columns that the live table also has (exact,
// case-sensitive match), in the side table's order, separated by commas. Empty when
// there is none.
std::string CommonColumnText(const std::vector<std::string>& side_columns,
                             const std::vector<std::string>& live_columns);

std::string TruncateStatement(std::string_view table);
// The number of rows of the side database's table.
std::string SideRowCountQuery(std::string_view table);
// INSERT INTO [table] (columns) SELECT columns FROM Veskback.dbo.[table]
std::string CopyStatement(std::string_view table, std::string_view column_text);

}  // namespace vesk::routes::sql_text
