// A SELECT reads its table's definition and its rows under one shared lock: whatever way
// it ends, the lock must be gone, no transaction may be left open, and one the client
// opened must stay open.

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "tests/sqlserver/instance_fixture.h"

namespace vesk::sqlserver::testing {
namespace {

using Rows = std::vector<std::vector<std::string>>;

struct Select {
  const char* name;
  const char* sql;
  const char* error;  // nullptr when it succeeds
};

class ASelect : public InstanceTest, public ::testing::WithParamInterface<Select> {
 protected:
  void SetUp() override {
    CreateDatabase("Vesk");
    CreateDatabase("Other");
    CreateDatabase("Third");
    Run("CREATE TABLE t (a int); INSERT INTO t VALUES (1)", "Vesk");
    Run("CREATE TABLE t (a int); INSERT INTO t VALUES (2)", "Other");
    Run("CREATE TABLE u (a int); INSERT INTO u VALUES (3)", "Third");
  }
};

const std::vector<Select> kSelects = {
    {"one row", "SELECT a FROM t WHERE a = 1", nullptr},
    {"no row", "SELECT a FROM t WHERE a = 5", nullptr},
    {"of a column the table lacks", "SELECT nope FROM t", "Invalid column name 'nope'"},
    {"ordered by a column the table lacks", "SELECT a FROM t ORDER BY nope",
     "Invalid column name 'nope'"},
    {"of a table that does not exist", "SELECT a FROM missing", "Invalid object name 'missing'"},
    {"of another database by its three-part name", "SELECT a FROM Other.dbo.t", nullptr},
};

TEST_P(ASelect, LeavesNoLockAndNoTransactionBehind) {
  const Select& s = GetParam();
  auto mine = Connect("Vesk");
  for (int run = 0; run < 2; ++run) {  // the second time from the kept statements
    if (s.error == nullptr) {
      RunOn(*mine, s.sql);
    } else {
      ExpectError([&] { RunOn(*mine, s.sql); }, s.error);
    }
  }

  // A lock left behind would make the writer wait out its timeout and fail.
  auto writer = Connect("Vesk");
  writer->SetCommandTimeout(2);
  writer->Execute("INSERT INTO t VALUES (4)");

  // Attaching another database is refused inside a transaction.
  EXPECT_EQ(RunOn(*mine, "SELECT a FROM Third.dbo.u"), (Rows{{"3"}}));

  // Inside the client's transaction the SELECT neither ends it nor commits it.
  mine->Execute("BEGIN TRANSACTION; INSERT INTO t VALUES (9)");
  RunOn(*mine, "SELECT a FROM t WHERE a = 9");
  EXPECT_TRUE(mine->InTransaction());
  mine->Execute("ROLLBACK TRANSACTION");
  EXPECT_EQ(RunOn(*mine, "SELECT a FROM t ORDER BY a"), (Rows{{"1"}, {"4"}}));
}

INSTANTIATE_TEST_SUITE_P(Selects, ASelect, ::testing::ValuesIn(kSelects),
                         [](const ::testing::TestParamInfo<Select>& info) {
                           std::string name;
                           for (const char* c = info.param.name; *c != '\0'; ++c) {
                             name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace vesk::sqlserver::testing
