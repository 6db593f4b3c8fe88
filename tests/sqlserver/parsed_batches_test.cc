// The parses a server connection keeps by text: a text gets its own statements back, never
// another's, whatever was kept or dropped before.

#include "dataaccess/sqlserver/parse/parsed_batches.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/error.h"

namespace vesk::sqlserver {
namespace {

std::string Table(const ParsedBatches::Statements& statements) {
  return std::get<SelectStatement>(statements->statements.at(0)).from.name;
}

TEST(ParsedBatchesTest, EachTextGetsItsOwnStatements) {
  ParsedBatches kept(2);
  // Texts that differ only in case, in a blank or in length, and more of them than are
  // kept, asked for again after others pushed them out.
  const std::pair<std::string, std::string> texts[] = {
      {"SELECT * FROM a", "a"},   {"SELECT * FROM A", "A"},  {"SELECT * FROM a ", "a"},
      {"SELECT * FROM ab", "ab"}, {"SELECT * FROM a", "a"},  {"SELECT * FROM A", "A"},
      {"SELECT * FROM ab", "ab"}, {"SELECT * FROM ab", "ab"}};
  for (const auto& [text, table] : texts) EXPECT_EQ(Table(kept.Get(text)), table) << text;
}

TEST(ParsedBatchesTest, StatementsOutliveTheirPlaceInTheCache) {
  ParsedBatches kept(1);
  const ParsedBatches::Statements first = kept.Get("SELECT * FROM first");
  kept.Get("SELECT * FROM second");
  EXPECT_EQ(Table(first), "first");
}

TEST(ParsedBatchesTest, AFailingTextFailsEveryTime) {
  ParsedBatches kept(4);
  for (int i = 0; i < 2; ++i) EXPECT_THROW(kept.Get("SELECT * FROM"), Error);
}

TEST(ParsedBatchesTest, LongTextsAreParsedButNotKept) {
  ParsedBatches kept(4);
  std::string text =
      "SELECT * FROM t WHERE x = '" + std::string(ParsedBatches::kLongestText, 'x') + "'";
  const ParsedBatches::Statements first = kept.Get(text);
  EXPECT_NE(kept.Get(text), first);
  EXPECT_EQ(Table(kept.Get(text)), "t");
}

}  // namespace
}  // namespace vesk::sqlserver
