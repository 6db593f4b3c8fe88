// The run record's own rules, without a run: names from staged files cannot start a line
// of their own, and a failure says where the run was.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "routes/run_record.h"

namespace vesk::routes {
namespace {

class Lines : public RunRecord {
 public:
  std::vector<std::string> lines;

 protected:
  void Write(const std::string& line) override { lines.push_back(line); }
};

TEST(RunRecordLinesTest, AControlCharacterInANameCannotStartALine) {
  Lines record;
  record.TableDone("evil\nend: done", way::kCopyBack, 3);
  record.RouteSkipped(route::kEvents, "tmpdb/x\r\x1b[2J: a folder");
  EXPECT_EQ(record.lines,
            (std::vector<std::string>{"table evil\\x0aend: done: copy-back, 3 rows",
                                      "route events: skipped, tmpdb/x\\x0d\\x1b[2J: a folder"}));
}

TEST(RunRecordLinesTest, WhereFollowsTheRouteAndTheTable) {
  Lines record;
  EXPECT_EQ(record.Where(), "");
  record.RouteStarted(route::kJetBackup);
  EXPECT_EQ(record.Where(), "Jet backup route");
  record.TableStarted("display");
  EXPECT_EQ(record.Where(), "Jet backup route, table display");
  record.TableDone("display", way::kRowCopy, 1);
  EXPECT_EQ(record.Where(), "Jet backup route");
  record.RouteDone();
  EXPECT_EQ(record.Where(), "");
  EXPECT_EQ(record.lines, (std::vector<std::string>{"route Jet backup: started",
                                                    "table display: SQL Server row copy, 1 row",
                                                    "route Jet backup: done"}));
}

}  // namespace
}  // namespace vesk::routes
