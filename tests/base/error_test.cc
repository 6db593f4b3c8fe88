// The failure type every layer shares: its category and, for a refused statement, the
// place in the text that a person finds it at.

#include "base/error.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

TEST(TextPositionTest, CountsLinesAndColumnsFromOne) {
  struct Case {
    std::string_view text;
    std::size_t offset;
    int line, column;
  };
  const Case cases[] = {
      {"SELECT 1", 0, 1, 1}, {"SELECT 1", 7, 1, 8}, {"a\nbc\nd", 2, 2, 1},
      {"a\nbc\nd", 4, 2, 3}, {"a\nbc\nd", 5, 3, 1}, {"a\r\nb", 3, 2, 1},  // CR LF ends a line once
      {"ab", 2, 1, 3},                                                    // the end of the text
      {"ab", 99, 1, 3},  // past it: the end, offset kept
  };
  for (const Case& c : cases) {
    const TextPosition p = TextPosition::At(c.text, c.offset);
    EXPECT_EQ(p.line, c.line) << c.text << " @" << c.offset;
    EXPECT_EQ(p.column, c.column) << c.text << " @" << c.offset;
    EXPECT_EQ(p.offset, c.offset);
  }
}

TEST(ErrorTest, TheCategoryFollowsTheNumberUnlessGiven) {
  EXPECT_EQ(Error(errnum::kDiskFull, "full").Category(), ErrorCategory::kIo);
  EXPECT_EQ(Error(errnum::kFileNotFound, "gone").Category(), ErrorCategory::kIo);
  EXPECT_EQ(Error(3031, "Not a valid password.").Category(), ErrorCategory::kUserInput);
  EXPECT_EQ(Error(1, "bug", ErrorCategory::kInternal).Category(), ErrorCategory::kInternal);

  const Error syntax(3075, "Syntax error", TextPosition::At("x\ny", 2));
  EXPECT_EQ(syntax.Category(), ErrorCategory::kSyntax);
  EXPECT_EQ(syntax.Position(), (TextPosition{2, 2, 1}));
  EXPECT_EQ(syntax.Number(), 3075);
  EXPECT_EQ(syntax.Description(), "Syntax error");
  EXPECT_EQ(syntax.NativeNumber(), 0);
  EXPECT_FALSE(Error(5, "x").Position().has_value());
}

}  // namespace
}  // namespace vesk
