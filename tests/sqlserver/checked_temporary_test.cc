// A temporary beside a target that was resolved once and checked: a folder on the way
// that is a link by the time the temporary is made (swapped in after the checks) refuses
// the write, and nothing is made where the link leads.

#include <gtest/gtest.h>

#include <filesystem>

#include "dataaccess/sqlserver/storage/file_util.h"
#include "tests/support/test_support.h"

namespace vesk::sqlserver {
namespace {

namespace fs = std::filesystem;

TEST(CheckedTemporaryTest, AFolderThatBecameALinkRefusesTheWrite) {
  test_support::TempDir dir;
  fs::create_directories(dir / "checked");
  fs::create_directories(dir / "elsewhere");
  const std::string target = CanonicalPath(dir / "checked/Vesk.bak");
  {
    const auto temporary = NewCheckedTemporary(target, "backup");
    EXPECT_EQ(fs::path(temporary->path()).parent_path(), fs::path(target).parent_path());
  }
  // The folder the checks looked at is now a link to another one.
  fs::rename(dir / "checked", dir / "moved");
  fs::create_directory_symlink(dir / "elsewhere", dir / "checked");
  try {
    (void)NewCheckedTemporary(target, "backup");
    ADD_FAILURE() << "a temporary was made through the link";
  } catch (const Error& e) {
    EXPECT_NE(e.Description().find("changed while the statement ran"), std::string::npos)
        << e.Description();
  }
  EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));
}

}  // namespace
}  // namespace vesk::sqlserver
