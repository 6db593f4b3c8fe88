/*
 * Runs the built veskdb with --help and expects exit code 0 and both "jet" and "sql" in its
 * output.
 */
#include <gtest/gtest.h>

#include "tests/support/test_support.h"

namespace vesk::test_support {
namespace {

TEST(SmokeTest, VeskdbShowsItsHelp) {
  const RunResult r = RunProgram(VeskdbBinary(), {"--help"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.out.find("jet"), std::string::npos);
  EXPECT_NE(r.out.find("sql"), std::string::npos);
}

}  // namespace
}  // namespace vesk::test_support
