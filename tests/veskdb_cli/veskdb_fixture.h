#pragma once

// veskdb run on a fresh instance in a temporary folder, with text on standard input when
// a case needs it.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace vesk::test_support {

class VeskdbFixture : public testing::Test {
 protected:
  std::map<std::string, std::string> Env() const { return {{"VESK_INSTANCES", dir_ / "inst"}}; }

  RunResult Veskdb(const std::vector<std::string>& args, const std::string& input = "") const {
    // The shell only redirects: the arguments reach veskdb as they are.
    WriteFile(dir_ / "stdin", input);
    std::vector<std::string> shell_args = {"-c", "exec \"$0\" \"$@\" < \"$VESK_TEST_STDIN\"",
                                           VeskdbBinary()};
    shell_args.insert(shell_args.end(), args.begin(), args.end());
    std::map<std::string, std::string> env = Env();
    env["VESK_TEST_STDIN"] = dir_ / "stdin";
    return RunProgram("/bin/sh", shell_args, env);
  }

  void Must(const std::vector<std::string>& args) const {
    const RunResult r = Veskdb(args);
    ASSERT_EQ(r.exit_code, 0) << r.err;
  }

  TempDir dir_;
};

}  // namespace vesk::test_support
