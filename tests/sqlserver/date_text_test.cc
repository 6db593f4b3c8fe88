// Dates as the stand-in writes them: fixed widths, zero-padded, for any parts.

#include "dataaccess/sqlserver/date_text.h"

#include <gtest/gtest.h>

namespace vesk::sqlserver {
namespace {

TEST(DateTextTest, WritesFixedWidthsForEveryPart) {
  const struct {
    DateParts parts;
    const char* date_time;
    const char* date_only;
  } cases[] = {
      {{2009, 7, 14, 16, 30, 5}, "2009-07-14 16:30:05", "2009-07-14"},
      {{1753, 1, 1, 0, 0, 0}, "1753-01-01 00:00:00", "1753-01-01"},
      {{9999, 12, 31, 23, 59, 59}, "9999-12-31 23:59:59", "9999-12-31"},
      {{1, 2, 3, 4, 5, 6}, "0001-02-03 04:05:06", "0001-02-03"},
      // Beyond the usual widths the text grows instead of being cut.
      {{12345, 1, 2, 3, 4, 5}, "12345-01-02 03:04:05", "12345-01-02"},
      {{-1, 1, 1, 0, 0, 0}, "-001-01-01 00:00:00", "-001-01-01"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.date_time);
    EXPECT_EQ(DateTimeText(c.parts), c.date_time);
    EXPECT_EQ(DateOnlyText(c.parts), c.date_only);
  }
}

}  // namespace
}  // namespace vesk::sqlserver
