// The built vesk-restore with MDB Tools' libmdb, Nettle, unixODBC or libcrypto made unloadable: a
// file of the library's name that is no library, found first by the dynamic loader. A run
// that does not need it does not notice; a run that needs it ends with one message that
// names the package to install, and changes nothing.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/proof_support/world.h"

namespace vesk::proof {
namespace {

using test_support::RunResult;

constexpr const char* kLibmdb = VESK_LIBMDB_SONAME;
constexpr const char* kOdbc = VESK_ODBC_SONAME;
constexpr const char* kLibcrypto = VESK_LIBCRYPTO_SONAME;
constexpr const char* kNettle = VESK_NETTLE_SONAME;

// The run's settings with the libraries `sonames` hidden behind files that are no library.
std::map<std::string, std::string> Unloadable(const std::string& folder,
                                              const std::vector<const char*>& sonames,
                                              std::map<std::string, std::string> extra = {}) {
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  for (const char* soname : sonames) {
    test_support::WriteFile(folder + "/" + soname, "not a library");
  }
  extra["LD_LIBRARY_PATH"] = folder;
  return extra;
}

World MakeWorld(bool complete, const std::string& password = "") {
  WorldOptions options;
  options.complete = complete;
  options.rows = 20;
  options.password = password;
  return World(options);
}

// Every route in-process on a data database without a password hashes nothing, decodes no
// genuine file and reaches no server through ODBC.
TEST(LibrariesTest, AnInProcessRunOfEveryRouteLoadsNoneOfThem) {
  World world = MakeWorld(true);
  const RunResult r = world.Restore(
      Unloadable(world.Root() + "/../unloadable", {kLibmdb, kOdbc, kLibcrypto, kNettle}));
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
}

TEST(LibrariesTest, ARunThatNeedsAMissingLibraryNamesThePackageToInstall) {
  const struct {
    const char* name;
    const char* hidden;
    bool genuine;  // a genuine Jet file staged as the data backup, else the complete world
    bool odbc;
    const char* password;  // of the data database
    const char* advice;
  } cases[] = {
      {"genuine backup", kLibmdb, true, false, "", "install mdbtools."},
      {"genuine backup's header", kNettle, true, false, "", "install libnettle8."},
      {"through ODBC", kOdbc, false, true, "", "install unixodbc and tdsodbc."},
      {"data password", kLibcrypto, false, false, World::kDataPassword, "install libssl3."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    World world = MakeWorld(!c.genuine, c.password);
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
    const RunResult r =
        world.Restore(Unloadable(world.Root() + "/../unloadable", {c.hidden}, settings));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(r.err.starts_with("vesk-restore: ")) << r.err;
    EXPECT_NE(r.err.find(c.advice), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    EXPECT_TRUE(test_support::ReadFile(world.Live("Vesk.mdb")) == live);
  }
}

}  // namespace
}  // namespace vesk::proof
