// libmdb reports what it could not read only on standard error. The reader takes every
// report as a damaged file: captured from standard error, a report refuses the file,
// naming the table it came with, all but the one report that is no fault of the file.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "dataaccess/mdb/reader.h"
#include "env/pipe.h"
#include "platform/error.h"

namespace vesk::mdb {
namespace {

std::string Fixture(const std::string& name) { return std::string(VESK_GENUINE_DATA) + "/" + name; }

TEST(ReaderWarningsTest, StandardErrorIsCapturedAndTakenOnce) {
  env::StandardErrorCapture capture;
  std::fprintf(stderr, "warning: page %d from map doesn't match\n", 7);
  EXPECT_EQ(capture.Take(4096), "warning: page 7 from map doesn't match\n");
  EXPECT_EQ(capture.Take(4096), "");
  std::fprintf(stderr, "a longer report\n");
  EXPECT_EQ(capture.Take(8), "a longer");
}

// A report that arrives while a table is read refuses the file and names the table; the
// file itself reads whole when libmdb says nothing.
TEST(ReaderWarningsTest, AnyReportOfLibmdbRefusesTheFile) {
  struct Case {
    const char* report;
    bool refused;
  };
  const std::vector<Case> cases{
      {"", false},
      {"warning: page 27 from map doesn't match: Type=0, buf[4..7]=0 Expected table_pg=25\n", true},
      {"warning: Invalid page buffer detected in mdb_crack_row.\n", true},
      {"ERROR: can't find index #1.\n", false},
      {"ERROR: can't find index #1.\nWarning: defaulting to brute force read\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.report);
    ReaderLimits limits;
    int calls = 0;
    // Silent until the catalogue is read, then the report once.
    limits.take_warnings = [&] { return ++calls == 4 ? std::string(c.report) : std::string(); };
    try {
      GenuineReader reader(Fixture("testV2003.mdb"), limits);
      std::size_t rows = 0;
      reader.ReadTable(
          "Table1", [](const GenuineTable&) {}, [&](const std::vector<Variant>&) { ++rows; });
      EXPECT_FALSE(c.refused) << "read";
      EXPECT_EQ(rows, 2u);
    } catch (const Error& e) {
      EXPECT_TRUE(c.refused) << e.what();
      EXPECT_EQ(e.Number(), 3343);
      EXPECT_NE(e.Description().find("is damaged: the table 'Table1'"), std::string::npos)
          << e.Description();
    }
  }
}

}  // namespace
}  // namespace vesk::mdb
