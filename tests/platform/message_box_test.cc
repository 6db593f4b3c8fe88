#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/posix_platform.h"
#include "tests/platform/scoped_env.h"
#include "tests/support/test_support.h"

namespace vesk::platform {
namespace {

using test_support::Exists;
using test_support::ReadFile;
using test_support::TempDir;
using test_support::WriteFile;
using testing_util::ScopedEnv;

// A text that a shell would act on, were one involved.
const std::string kNastyText = "Can't open \"/data/$(touch pwned)\"; `touch pwned2` C:\\tmp";

// Puts a stand-in dialog tool in `bin` that writes its arguments (NUL-separated) to
// `args` and its standard input to `input`.
void FakeTool(const TempDir& dir, const std::string& name) {
  const std::string path = dir / ("bin/" + name);
  WriteFile(path, "#!/bin/sh\nprintf '%s\\0' \"$@\" > '" + (dir / (name + ".args")) +
                      "'\n/bin/cat > '" + (dir / (name + ".input")) + "'\n");
  chmod(path.c_str(), 0755);
}

std::vector<std::string> Arguments(const std::string& file) {
  std::vector<std::string> args;
  const std::string data = ReadFile(file);
  std::size_t start = 0;
  for (std::size_t nul; (nul = data.find('\0', start)) != std::string::npos; start = nul + 1) {
    args.push_back(data.substr(start, nul - start));
  }
  return args;
}

class MessageBoxTest : public testing::Test {
 protected:
  void SetUp() override { std::filesystem::create_directory(dir_ / "bin"); }

  // Shows kNastyText with the given display and PATH; gives what went to stderr.
  std::string Show(const std::optional<std::string>& display) {
    ScopedEnv path("PATH", dir_ / "bin");
    ScopedEnv x11("DISPLAY", display);
    ScopedEnv wayland("WAYLAND_DISPLAY", std::nullopt);
    testing::internal::CaptureStderr();
    PosixPlatform().MessageBox(kNastyText + "\nsecond line");
    return testing::internal::GetCapturedStderr();
  }

  TempDir dir_;
};

TEST_F(MessageBoxTest, WithoutADisplayWritesOneLineAndStartsNoDialog) {
  FakeTool(dir_, "zenity");
  EXPECT_EQ(Show(std::nullopt), "vesk-restore: " + kNastyText + " second line\n");
  EXPECT_FALSE(Exists(dir_ / "zenity.args"));
}

// A text may carry a name from a staged file: its control characters reach a terminal
// shown, never as the escape sequences they would make; line breaks stay blanks.
TEST_F(MessageBoxTest, ControlCharactersReachStandardErrorShown) {
  ScopedEnv x11("DISPLAY", std::nullopt);
  ScopedEnv wayland("WAYLAND_DISPLAY", std::nullopt);
  testing::internal::CaptureStderr();
  PosixPlatform().MessageBox("table \x1b[31mred\x07\tx\r\ny\x7f: failed");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "vesk-restore: table \\x1b[31mred\\x07\\x09x  y\\x7f: failed\n");
}

TEST_F(MessageBoxTest, WithADisplayStartsZenityWithTheTextAsOneArgument) {
  FakeTool(dir_, "zenity");
  FakeTool(dir_, "xmessage");
  EXPECT_EQ(Show(":99"), "vesk-restore: " + kNastyText + " second line\n");

  const auto args = Arguments(dir_ / "zenity.args");
  ASSERT_FALSE(args.empty());
  // zenity reads backslash escapes, so a backslash is handed over doubled.
  std::string escaped = kNastyText;
  escaped.replace(escaped.find('\\'), 1, "\\\\");
  EXPECT_EQ(args.back(), "--text=" + escaped + "\nsecond line");
  EXPECT_FALSE(Exists(dir_ / "xmessage.args")) << "one dialog only";
  EXPECT_FALSE(Exists("pwned"));
  EXPECT_FALSE(Exists("pwned2"));
}

TEST_F(MessageBoxTest, WithoutZenityFallsBackToXmessageReadingTheTextFromItsInput) {
  FakeTool(dir_, "xmessage");
  Show(":99");
  EXPECT_EQ(ReadFile(dir_ / "xmessage.input"), kNastyText + "\nsecond line\n");
  const auto args = Arguments(dir_ / "xmessage.args");
  ASSERT_GE(args.size(), 2u);
  EXPECT_EQ(args[args.size() - 2], "-file");
  EXPECT_EQ(args.back(), "-");
}

}  // namespace
}  // namespace vesk::platform
