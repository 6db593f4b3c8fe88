/*
 * Pins the exact SQL text that the sql_text functions build, so a change in quoting, spacing or
 * column order fails here without a server. Names pass through bracket or literal quoting first,
 * and the finished pieces then go into the restore, catalogue, truncate and copy statements. The
 * common column text is built on its own and handed to the copy statement as it is.
 */
#include "routes/sql_restore/sql_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vesk::routes::sql_text {
namespace {

struct QuoteCase {
  std::string raw;
  std::string delimited;
  std::string literal;
};

// Each form doubles only its own closing character. "]]" becomes four brackets between the outer
// pair as a name but stays as it is in a literal, while two apostrophes become four in a literal
// and stay two in a name.
TEST(SqlTextTest, NamesAndLiteralsCannotBreakOut) {
  const QuoteCase cases[] = {
      {"plain", "[plain]", "N'plain'"},
      {"", "[]", "N''"},
      {"it's", "[it's]", "N'it''s'"},
      {"a]b", "[a]]b]", "N'a]b'"},
      {"[x]", "[[x]]]", "N'[x]'"},
      {"]]", "[]]]]]", "N']]'"},
      {"''", "['']", "N''''''"},
      {"x'; DROP TABLE t; --", "[x'; DROP TABLE t; --]", "N'x''; DROP TABLE t; --'"},
      {"Größe", "[Größe]", "N'Größe'"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DelimitedName(c.raw), c.delimited) << c.raw;
    EXPECT_EQ(UnicodeLiteral(c.raw), c.literal) << c.raw;
  }
}

// The second call has apostrophes in both folders: each path must be doubled separately, the
// backup's once and the data folder's in both MOVE targets.
TEST(SqlTextTest, RestoreStatementMovesBothFilesIntoTheDataFolder) {
  EXPECT_EQ(RestoreStatement("/mnt/tmpdb/Vesk.bak", "/opt/HOLB/"),
            "RESTORE DATABASE [Veskback] FROM DISK = N'/mnt/tmpdb/Vesk.bak' WITH REPLACE, "
            "MOVE N'Vesk' TO N'/opt/HOLB/Veskback.mdf', "
            "MOVE N'Vesk_log' TO N'/opt/HOLB/Veskback_log.ldf', RECOVERY");
  EXPECT_EQ(RestoreStatement("/r/O'Brien/tmpdb/Vesk.bak", "/d/O'Neil's data/"),
            "RESTORE DATABASE [Veskback] FROM DISK = N'/r/O''Brien/tmpdb/Vesk.bak' WITH "
            "REPLACE, MOVE N'Vesk' TO N'/d/O''Neil''s data/Veskback.mdf', "
            "MOVE N'Vesk_log' TO N'/d/O''Neil''s data/Veskback_log.ldf', RECOVERY");
}

// Here the table name is a value to compare with, not an identifier, so its apostrophe is doubled
// and its closing bracket is not.
TEST(SqlTextTest, CatalogueQueriesNameTheTableAsALiteral) {
  EXPECT_EQ(LiveTableQuery("O'Hara]"),
            "SELECT * FROM Vesk.INFORMATION_SCHEMA.TABLES WHERE TABLE_NAME = N'O''Hara]'");
  EXPECT_EQ(ColumnQuery("veskback", "it's"),
            "SELECT COLUMN_NAME, DATA_TYPE FROM veskback.INFORMATION_SCHEMA.COLUMNS "
            "WHERE TABLE_NAME = N'it''s'");
}

// Walks the side list and keeps what the live list also holds. With side b, c, a and live a, b, c
// the text is [b],[c],[a]. An empty text means that nothing is shared.
TEST(SqlTextTest, CommonColumnsFollowTheSideOrderAndMatchExactly) {
  using Names = std::vector<std::string>;
  struct Case {
    const char* what;
    Names side;
    Names live;
    std::string text;
  };
  const Case cases[] = {
      {"same columns", {"a", "b"}, {"a", "b"}, "[a],[b]"},
      {"side order wins", {"b", "c", "a"}, {"a", "b", "c"}, "[b],[c],[a]"},
      {"live-only column left out", {"a"}, {"a", "extra"}, "[a]"},
      {"side-only column left out", {"a", "gone", "b"}, {"b", "a"}, "[a],[b]"},
      {"case differs: no match", {"Name", "id"}, {"name", "id"}, "[id]"},
      {"nothing in common", {"x"}, {"y"}, ""},
      {"empty side", {}, {"a"}, ""},
      {"empty live", {"a"}, {}, ""},
      {"awkward names", {"it's", "a]b", "[c]"}, {"[c]", "a]b", "it's"}, "[it's],[a]]b],[[c]]]"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CommonColumnText(c.side, c.live), c.text) << c.what;
  }
}

// The column text arrives already quoted and is used twice unchanged, so both lists keep the same
// order.
TEST(SqlTextTest, CopyStatementsNameTheLiveAndSideTables) {
  EXPECT_EQ(TruncateStatement("a]b"), "TRUNCATE TABLE [a]]b]");
  EXPECT_EQ(CopyStatement("it's]", "[x],[y]"),
            "INSERT INTO [it's]]] ([x],[y]) SELECT [x],[y] FROM Veskback.dbo.[it's]]]");
}

}  // namespace
}  // namespace vesk::routes::sql_text
