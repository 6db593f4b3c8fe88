// The quick reader of a batch of one INSERT ... VALUES against the parser: every text it
// reads gives the parser's statement, and every text outside its plain form goes to the
// parser, which gives its own statement or its own message.

#include "dataaccess/sqlserver/parse/quick_insert.h"

#include <gtest/gtest.h>

#include <string>

#include "dataaccess/sqlserver/parse/parser.h"
#include "platform/error.h"

namespace vesk::sqlserver {
namespace {

void ExpectSameLiteral(const Literal& quick, const Literal& parsed, const std::string& text) {
  EXPECT_EQ(quick.kind, parsed.kind) << text;
  EXPECT_EQ(quick.text, parsed.text) << text;
  EXPECT_EQ(quick.national, parsed.national) << text;
  EXPECT_EQ(quick.bytes, parsed.bytes) << text;
}

void ExpectSameStatement(const InsertStatement& quick, const InsertStatement& parsed,
                         const std::string& text) {
  EXPECT_EQ(quick.table.name, parsed.table.name) << text;
  EXPECT_EQ(quick.table.schema, parsed.table.schema) << text;
  EXPECT_EQ(quick.table.database, parsed.table.database) << text;
  EXPECT_EQ(quick.columns, parsed.columns) << text;
  EXPECT_FALSE(quick.select);
  ASSERT_EQ(quick.rows.size(), parsed.rows.size()) << text;
  for (std::size_t r = 0; r < parsed.rows.size(); ++r) {
    ASSERT_EQ(quick.rows[r].size(), parsed.rows[r].size()) << text;
    for (std::size_t v = 0; v < parsed.rows[r].size(); ++v) {
      ExpectSameLiteral(quick.rows[r][v], parsed.rows[r][v], text);
    }
  }
}

// The parser alone: a batch with parameters never takes the quick path.
std::vector<Statement> ParseOnly(const std::string& text, std::vector<std::size_t>& starts) {
  return ParseBatch(text, std::vector<Parameter>{}, &starts);
}

TEST(QuickInsertTest, ReadsWhatTheParserReads) {
  const std::string rows_copied =
      "INSERT INTO display ([DisplayId], [Caption], [Width], [Visible], [Amount], [Changed], "
      "[Note]) VALUES (1,N'Caption 1',1,1,0.0025,'2004-02-02T01:01:00',N'note 1'),(2,N'it''s',"
      "2,0,-12.5,'2005-03-03T02:02:00',NULL)";
  const std::string cases[] = {
      rows_copied,
      "  insert [a]]b] ([x]) values (1);  ;\n",
      "INSERT INTO t VALUES(- 5, +6, -.5, 5., 1E0, -1.5e-3, 2e+10, 0x, 0xABC, 0x0a0B)",
      "INSERT INTO t VALUES (N'', '', n'x', 'a''''b', '''', null, NuLl)",
      "INSERT\tINTO\r\nt\n(a,b)\nVALUES\n(1 , 2)\n,\n(3,4)",
      "INSERT INTO [INSERT] VALUES (1), (2, 3)",
      "INSERT INTO #temp VALUES ('x')",
  };
  // One statement read into again and again, as a connection does, holds each time what
  // the parser gives, whatever the statements before it held.
  InsertStatement reused;
  for (const std::string& text : cases) {
    std::size_t start = 99;
    const std::optional<InsertStatement> quick = ReadQuickInsert(text, start);
    std::vector<std::size_t> starts;
    const std::vector<Statement> parsed = ParseOnly(text, starts);
    ASSERT_TRUE(quick) << text;
    ASSERT_EQ(parsed.size(), 1u) << text;
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(start, starts[0]) << text;
    const auto& insert = std::get<InsertStatement>(parsed[0]);
    ExpectSameStatement(*quick, insert, text);
    std::size_t reused_start = 99;
    ASSERT_TRUE(ReadQuickInsert(text, reused, reused_start)) << text;
    EXPECT_EQ(reused_start, starts[0]) << text;
    ExpectSameStatement(reused, insert, text);
  }
}

// Each is the parser's: its statement or its message.
TEST(QuickInsertTest, LeavesEverythingElseToTheParser) {
  std::string too_many = "INSERT INTO t VALUES (1)";
  for (int i = 1; i < 1001; ++i) too_many += ",(1)";
  const std::string cases[] = {
      too_many,
      "INSERT INTO t VALUES (1) -- a comment",
      "INSERT INTO t /* a comment */ VALUES (1)",
      "INSERT INTO t VALUES (--1\n2)",
      "INSERT INTO t VALUES (1e)",
      "INSERT INTO t VALUES (1.5.3)",
      "INSERT INTO t VALUES (0x1g)",
      "INSERT INTO t VALUES (-0x1)",
      "INSERT INTO t VALUES ('a' 'b')",
      "INSERT INTO t VALUES ('never closed)",
      "INSERT INTO t VALUES (@p)",
      "INSERT INTO t VALUES ({d '2004-01-02'})",
      "INSERT INTO t VALUES (1); INSERT INTO t VALUES (2)",
      "INSERT INTO t VALUES (1) GO",
      "INSERT INTO t DEFAULT VALUES",
      "INSERT INTO t SELECT 1",
      "INSERT INTO dbo.t VALUES (1)",
      "INSERT INTO t (t.a) VALUES (1)",
      "INSERT INTO \"t\" VALUES (1)",
      "INSERT INTO [] VALUES (1)",
      "INSERT INTO values VALUES (1)",
      "INSERT INTO t (select) VALUES (1)",
      "INSERT INTO " + std::string(129, 'x') + " VALUES (1)",
      "INSERT INTO t VALUES (NULLX)",
      "INSERT INTO t VALUES (1,)",
      "INSERT INTO t VALUES ()",
      "INSERT INTO t VALUES (1)) ",
      "; INSERT INTO t VALUES (1)",
      "INSERT INTO t VALUES (1) ~",
  };
  for (const std::string& text : cases) {
    std::size_t start = 0;
    EXPECT_FALSE(ReadQuickInsert(text, start)) << text;
  }
}

}  // namespace
}  // namespace vesk::sqlserver
