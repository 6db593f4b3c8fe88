// Rows of one table taken batch after batch: each text is a whole statement, and rows
// added after a take go on in the same table without sending anything first.

#include "dataaccess/odbc/insert_batch.h"

#include <gtest/gtest.h>
#include <sqlext.h>

#include <string>
#include <vector>

namespace vesk::odbc {
namespace {

TEST(InsertBatch, EachTakenBatchIsAWholeStatement) {
  struct Case {
    std::vector<InsertBatch::Column> columns;
    const char* first;
    const char* second;
  };
  const Case cases[] = {
      {{{"id", SQL_INTEGER}, {"na]me", SQL_WVARCHAR}},
       "INSERT INTO t ([id], [na]]me]) VALUES (1,N'a'),(2,N'a')",
       "INSERT INTO t ([id], [na]]me]) VALUES (3,N'a')"},
      {{},
       "INSERT INTO t DEFAULT VALUES; INSERT INTO t DEFAULT VALUES",
       "INSERT INTO t DEFAULT VALUES"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first);
    InsertBatch batch;
    EXPECT_FALSE(batch.Continues("t", c.columns));
    batch.Start("t", c.columns);
    const auto add = [&](long id) {
      const Variant key = Variant::Long(id);
      const Variant name = Variant::Text("a");
      std::vector<const Variant*> values = {&key, &name};
      values.resize(c.columns.size());
      batch.AddRow(values);
    };
    add(1);
    add(2);
    EXPECT_EQ(batch.Take(), c.first);
    EXPECT_TRUE(batch.Empty());
    ASSERT_TRUE(batch.Continues("t", c.columns));
    EXPECT_FALSE(batch.Continues("u", c.columns));
    add(3);
    EXPECT_EQ(batch.Take(), c.second);
    batch.Clear();
    EXPECT_FALSE(batch.Continues("t", c.columns));
  }
}

}  // namespace
}  // namespace vesk::odbc
