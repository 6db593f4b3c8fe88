#include "dataaccess/jet_reserved_words.h"

#include <gtest/gtest.h>

namespace vesk::dao {
namespace {

// Each word is found whatever its letter case, and only whole: the search must not stop
// at a neighbour of the list ("IN" beside "INDEX", "FLOAT" beside "FLOAT4").
TEST(JetReservedWordsTest, WholeWordsInAnyCaseAndWhichTheEngineReadsAsKeywords) {
  struct Case {
    const char* word;
    bool reserved;
    bool keyword;
  };
  const Case cases[] = {
      {"SELECT", true, true},   {"select", true, true},    {"Yes", true, true},
      {"NO", true, true},       {"True", true, true},      {"Date", true, false},
      {"value", true, false},   {"FLOAT4", true, false},   {"float", true, false},
      {"IN", true, true},       {"index", true, false},    {"INN", false, false},
      {"ADD", true, false},     {"YESNO", true, false},    {"XOR", true, false},
      {"orders", false, false}, {"selects", false, false}, {"selec", false, false},
      {"", false, false},       {"A", false, false},       {"ZZZ", false, false},
      {"_", false, false},      {"yes_", false, false},    {"S\xC3\xA9LECT", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(IsJetReservedWord(c.word), c.reserved);
    EXPECT_EQ(IsJetKeyword(c.word), c.keyword);
  }
}

}  // namespace
}  // namespace vesk::dao
