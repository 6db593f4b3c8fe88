/*
 * Checks the staging root PosixPlatform reports, both when VESK_STAGING_ROOT is unset and when it
 * names a folder.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <string>

#include "platform/posix_platform.h"
#include "tests/platform/scoped_env.h"

namespace vesk::platform {
namespace {

using testing_util::ScopedEnv;

TEST(StagingRootTest, IsTheMountPointOfTheProgramsFileSystem) {
  ScopedEnv unset("VESK_STAGING_ROOT", std::nullopt);
  PosixPlatform platform;
  const std::string folder = platform.ProgramFolder();
  const std::string root = platform.StagingRoot();

  ASSERT_FALSE(root.empty());
  EXPECT_EQ(root.back(), '/');
  EXPECT_EQ(folder.back(), '/');
  // The root must be a leading part of the program's folder; for a root of "/" this holds for any
  // absolute path.
  EXPECT_EQ(folder.compare(0, root.size(), root), 0) << root << " holds " << folder;
  struct stat folder_st {
  }, root_st{};
  ASSERT_EQ(stat(folder.c_str(), &folder_st), 0);
  ASSERT_EQ(stat(root.c_str(), &root_st), 0);
  // Equal device numbers show that both folders lie on one mounted file system, which the prefix
  // test alone cannot.
  EXPECT_EQ(folder_st.st_dev, root_st.st_dev) << "same file system";
}

// A separator is added only where one is missing, so "/" stays "/" and does not become "//".
TEST(StagingRootTest, TheSettingNamesItWithATrailingSeparator) {
  const struct {
    const char* value;
    const char* root;
  } cases[] = {{"/srv/stage", "/srv/stage/"}, {"/srv/stage/", "/srv/stage/"}, {"/", "/"}};
  for (const auto& c : cases) {
    ScopedEnv set("VESK_STAGING_ROOT", std::string(c.value));
    EXPECT_EQ(PosixPlatform().StagingRoot(), c.root) << c.value;
  }
}

}  // namespace
}  // namespace vesk::platform
