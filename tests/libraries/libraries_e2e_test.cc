// The built vesk-restore with MDB Tools' libmdb and unixODBC made unloadable: a file of
// each library's name that is no library, found first by the dynamic loader. A run that
// needs neither does not notice; a run that needs one ends with one message that names the
// package to install, and changes nothing.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "tests/proof_support/world.h"

namespace vesk::proof {
namespace {

using test_support::RunResult;

// The run's settings with both libraries hidden behind files that are no library.
std::map<std::string, std::string> Unloadable(const std::string& folder,
                                              std::map<std::string, std::string> extra = {}) {
  std::filesystem::create_directories(folder);
  for (const char* soname : {VESK_LIBMDB_SONAME, VESK_ODBC_SONAME}) {
    test_support::WriteFile(folder + "/" + soname, "not a library");
  }
  extra["LD_LIBRARY_PATH"] = folder;
  return extra;
}

TEST(LibrariesTest, AnInProcessRunOfEveryRouteNeedsNeitherLibrary) {
  WorldOptions options;
  options.rows = 20;
  World world(options);
  const RunResult r = world.Restore(Unloadable(world.Root() + "/../unloadable"));
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
}

TEST(LibrariesTest, ARunThatNeedsAMissingLibraryNamesThePackageToInstall) {
  const struct {
    const char* name;
    bool genuine;  // a genuine Jet file staged as the data backup, else the stand-in world
    bool odbc;
    const char* advice;
  } cases[] = {
      {"genuine backup", true, false, "install mdbtools."},
      {"through ODBC", false, true, "install unixodbc and tdsodbc."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WorldOptions options;
    options.complete = !c.genuine;
    options.rows = 20;
    World world(options);
    if (c.genuine) {
      world.CreateSqlServerDatabase();
      std::filesystem::copy_file(std::string(VESK_GENUINE_DATA) + "/test2V2003.mdb",
                                 world.Staged("Vesk.mdb"));
      world.Veskdb({"jet", "import", world.Staged("Vesk.mdb"), world.Live("Vesk.mdb")});
    }
    const std::string live = test_support::ReadFile(world.Live("Vesk.mdb"));
    std::map<std::string, std::string> settings;
    // No server is there: the run must end before it would look for one.
    if (c.odbc) settings = {{"VESK_SQL_ACCESS", "odbc"}, {"VESK_SQL_ADDRESS", "127.0.0.1,9"}};
    const RunResult r = world.Restore(Unloadable(world.Root() + "/../unloadable", settings));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(r.err.starts_with("vesk-restore: ")) << r.err;
    EXPECT_NE(r.err.find(c.advice), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    EXPECT_EQ(test_support::ReadFile(world.Live("Vesk.mdb")), live);
  }
}

}  // namespace
}  // namespace vesk::proof
