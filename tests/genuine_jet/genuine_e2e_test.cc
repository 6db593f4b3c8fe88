// Genuine Jet backups end to end: the built vesk-restore on genuine files staged in
// tmpdb/, their live namesakes made from them with the built veskdb jet import and then
// changed. The staged files are genuine test files of public projects (see the NOTICE in
// tests/data/genuine-jet).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/jet_routes_e2e/world.h"

namespace vesk::test_support {
namespace {

std::string Fixture(const std::string& name) { return std::string(VESK_GENUINE_DATA) + "/" + name; }

constexpr const char* kGenuinePassword = "ucanaccess";

class GenuineBackupTest : public ::testing::Test {
 protected:
  GenuineBackupTest() { world_.CreateSqlServerDatabase(); }

  void Stage(const std::string& fixture, const std::string& name) {
    std::filesystem::copy_file(Fixture(fixture), world_.Staged(name));
  }

  static RunResult Veskdb(const std::vector<std::string>& args, const std::string& password = "") {
    return RunProgram(VeskdbBinary(), args, {{"GENUINE_PW", password}});
  }

  // The live namesake of a staged genuine file, made from it by veskdb jet import.
  void ImportLive(const std::string& name, const std::string& password = "") {
    std::vector<std::string> args{"jet", "import", world_.Staged(name), world_.Live(name)};
    if (!password.empty()) args.insert(args.end(), {"--password-env", "GENUINE_PW"});
    const RunResult r = Veskdb(args, password);
    ASSERT_EQ(r.exit_code, 0) << r.err;
  }

  std::string Query(const std::string& file, const std::string& sql) {
    const RunResult r = Veskdb({"jet", "query", file, sql});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return r.out;
  }

  // Every staged and live file, byte for byte.
  std::map<std::string, std::string> Files() const {
    std::map<std::string, std::string> files;
    for (const char* name : {"Vesk.mdb", "Veskevents.mdb"}) {
      for (const std::string& path : {world_.Staged(name), world_.Live(name)}) {
        if (Exists(path)) files[path] = ReadFile(path);
      }
    }
    return files;
  }

  World world_;
};

// Both Jet routes take genuine backups: every table refills its live namesake over the
// fields both have, memo and OLE values whole, tables only the live file has untouched,
// and the staged files do not change by a byte.
TEST_F(GenuineBackupTest, EveryTableOfGenuineBackupsIsRefilledIntoItsLiveNamesake) {
  Stage("test2V2003.mdb", "Vesk.mdb");
  Stage("testV2003.mdb", "Veskevents.mdb");
  ImportLive("Vesk.mdb");
  ImportLive("Veskevents.mdb");
  const std::string live_data = world_.Live("Vesk.mdb");
  const std::string live_events = world_.Live("Veskevents.mdb");
  world_.JetExec(live_data,
                 "DELETE * FROM MSP_PROJECTS;"
                 "INSERT INTO MSP_PROJECTS (PROJ_ID, PROJ_NAME) VALUES (99, 'stale')");
  world_.JetExec(live_events,
                 "DELETE * FROM Table1;"
                 "INSERT INTO Table1 (A, E) VALUES ('stale', 1);"
                 "INSERT INTO Table3 (b) VALUES ('live row');"
                 "CREATE TABLE live_only (x LONG);"
                 "INSERT INTO live_only VALUES (5)");
  const std::string memo_and_ole =
      "SELECT PROJ_ID, PROJ_NAME, PROJ_PROP_AUTHOR, RESERVED_BINARY_DATA FROM MSP_PROJECTS";
  const std::string table1 = "SELECT * FROM Table1 ORDER BY A";
  const std::string expected_projects = Query(world_.Staged("Vesk.mdb"), memo_and_ole);
  const std::string expected_table1 = Query(world_.Staged("Veskevents.mdb"), table1);
  ASSERT_NE(expected_projects.find("Jon Iles"), std::string::npos);
  const std::vector<std::string> live_tables = world_.JetTables(live_events);
  const auto staged_before = Files();

  const RunResult r = world_.Restore();
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");

  EXPECT_EQ(Query(live_data, memo_and_ole), expected_projects);
  EXPECT_EQ(Query(live_events, table1), expected_table1);
  EXPECT_EQ(Query(live_events, "SELECT COUNT(*) FROM Table3"), "Expr1000\n0\n");
  EXPECT_EQ(Query(live_events, "SELECT x FROM live_only"), "x\n5\n");
  EXPECT_EQ(world_.JetTables(live_events), live_tables) << "the MSys tables are left alone";
  for (const char* name : {"Vesk.mdb", "Veskevents.mdb"}) {
    EXPECT_EQ(ReadFile(world_.Staged(name)), staged_before.at(world_.Staged(name))) << name;
  }
}

// The data backup is opened with the data password, checked against the genuine header.
// The live file here has no password, so that only the backup's check can refuse.
TEST_F(GenuineBackupTest, APasswordProtectedGenuineDataBackupOpensWithItsPasswordOnly) {
  Stage("password.mdb", "Vesk.mdb");
  world_.JetCreate(world_.Live("Vesk.mdb"));
  const auto before = Files();

  RunResult r = world_.Restore({{"VESK_DATA_PASSWORD", "wrong pass"}});
  EXPECT_EQ(r.exit_code, 1);
  // The engine's text first, then what to do about it and where the run was.
  EXPECT_EQ(r.err, "vesk-restore: Not a valid password for '" + world_.Staged("Vesk.mdb") +
                       "'. VESK_DATA_PASSWORD must hold the password of the data database "
                       "Vesk.mdb. (in the Jet backup route)\n");
  EXPECT_EQ(Files(), before) << "nothing changed";

  r = world_.Restore({{"VESK_DATA_PASSWORD", kGenuinePassword}});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(ReadFile(world_.Staged("Vesk.mdb")), before.at(world_.Staged("Vesk.mdb")));
}

// An import given the genuine file's password gives the stand-in file the same one.
TEST_F(GenuineBackupTest, AnImportKeepsTheDatabasePassword) {
  Stage("password.mdb", "Vesk.mdb");
  ImportLive("Vesk.mdb", kGenuinePassword);
  const std::string live = world_.Live("Vesk.mdb");
  EXPECT_EQ(
      Veskdb({"jet", "tables", live, "--password-env", "GENUINE_PW"}, kGenuinePassword).exit_code,
      0);
  const RunResult wrong = Veskdb({"jet", "tables", live, "--password-env", "GENUINE_PW"}, "nope");
  EXPECT_EQ(wrong.exit_code, 1);
  EXPECT_NE(wrong.err.find("(3031)"), std::string::npos) << wrong.err;
}

TEST_F(GenuineBackupTest, ADamagedGenuineBackupIsRefusedWithOneMessageAndNothingChanges) {
  struct Case {
    const char* what;
    std::size_t truncate_to;       // 0: keep the length
    std::size_t flip_at;           // 0: no flip
    bool zero_data_pages = false;  // of the catalogue (page type 1, owned by page 2)
  };
  const std::vector<Case> cases{{"truncated", 20000, 0},
                                {"a bit flipped", 0, 2 * 4096},
                                {"the catalogue's data pages zeroed", 0, 0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    World world;
    std::string bytes = ReadFile(Fixture("testV2003.mdb"));
    const RunResult made =
        Veskdb({"jet", "import", Fixture("testV2003.mdb"), world.Live("Veskevents.mdb")});
    ASSERT_EQ(made.exit_code, 0) << made.err;
    if (c.truncate_to) bytes.resize(c.truncate_to);
    if (c.flip_at) bytes[c.flip_at] ^= 0x01;
    for (std::size_t at = 4096; c.zero_data_pages && at + 4096 <= bytes.size(); at += 4096) {
      if (bytes[at] == 1 && bytes.compare(at + 4, 4, std::string("\x02\0\0\0", 4)) == 0) {
        std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), 4096, '\0');
      }
    }
    WriteFile(world.Staged("Veskevents.mdb"), bytes);
    const std::string live_before = ReadFile(world.Live("Veskevents.mdb"));

    const RunResult r = world.Restore();
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err.rfind("vesk-restore: Unrecognized database format: '" +
                              world.Staged("Veskevents.mdb") + "'",
                          0),
              0u)
        << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(ReadFile(world.Live("Veskevents.mdb")), live_before);
    EXPECT_EQ(ReadFile(world.Staged("Veskevents.mdb")), bytes);
  }
}

// What veskdb jet import makes reads as the genuine file reads, table by table.
TEST_F(GenuineBackupTest, AnImportedFileGivesTheRowsOfTheGenuineFile) {
  TempDir tmp;
  for (const char* fixture :
       {"testV2003.mdb", "testV1997.mdb", "test2V2000.mdb", "testUnicodeCompV2003.mdb",
        "fixedNumericTestV2003.mdb", "overflowTestV2003.mdb", "testV2007.accdb"}) {
    SCOPED_TRACE(fixture);
    const std::string out = tmp / (std::string(fixture) + ".standin.mdb");
    const RunResult r = Veskdb({"jet", "import", Fixture(fixture), out});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(Veskdb({"jet", "schema", out}).out, Veskdb({"jet", "schema", Fixture(fixture)}).out);
    const RunResult tables = Veskdb({"jet", "tables", out});
    EXPECT_EQ(tables.out, Veskdb({"jet", "tables", Fixture(fixture)}).out);
    std::istringstream lines(tables.out);
    for (std::string name; std::getline(lines, name);) {
      const std::string sql = "SELECT * FROM [" + name + "]";
      EXPECT_EQ(Query(out, sql), Query(Fixture(fixture), sql)) << name;
    }
  }
  // An existing file is never overwritten, and exec never changes a genuine file.
  const std::string existing = tmp / "existing.mdb";
  WriteFile(existing, "keep");
  EXPECT_EQ(Veskdb({"jet", "import", Fixture("testV1997.mdb"), existing}).exit_code, 1);
  EXPECT_EQ(ReadFile(existing), "keep");
  const RunResult exec = Veskdb({"jet", "exec", Fixture("testV1997.mdb"), "DELETE * FROM Table1"});
  EXPECT_EQ(exec.exit_code, 1);
  EXPECT_NE(exec.err.find("genuine Jet file"), std::string::npos) << exec.err;
  const RunResult wrong = Veskdb(
      {"jet", "import", Fixture("password.mdb"), tmp / "p.mdb", "--password-env", "GENUINE_PW"},
      "nope");
  EXPECT_EQ(wrong.exit_code, 1);
  EXPECT_FALSE(Exists(tmp / "p.mdb"));
}

// veskdb jet tables warns when a Jet 3 file's text does not decode cleanly in the code page
// in force, and VESK_JET3_CODEPAGE makes it read as written.
TEST_F(GenuineBackupTest, Jet3TextInAnotherCodePageIsWarnedOfAndReadWithTheSetting) {
  TempDir tmp;
  std::string bytes = ReadFile(Fixture("testV1997.mdb"));
  const std::size_t at = bytes.find("abcdefg");
  ASSERT_NE(at, std::string::npos);
  bytes.replace(at, 7, "abc\x81\x40\xB1\xE0");  // "abc丂编" in GBK, as long
  const std::string file = tmp / "gbk.mdb";
  WriteFile(file, bytes);
  const auto run = [&](const std::vector<std::string>& args, const std::string& code_page) {
    return RunProgram(VeskdbBinary(), args, {{"VESK_JET3_CODEPAGE", code_page}});
  };
  const RunResult plain = run({"jet", "tables", file}, "");
  EXPECT_EQ(plain.exit_code, 0) << plain.err;
  EXPECT_NE(plain.err.find("VESK_JET3_CODEPAGE"), std::string::npos) << plain.err;
  EXPECT_NE(plain.err.find("WINDOWS-1252"), std::string::npos) << plain.err;
  const RunResult gbk = run({"jet", "tables", file}, "936");
  EXPECT_EQ(gbk.exit_code, 0) << gbk.err;
  EXPECT_EQ(gbk.err, "");
  const RunResult query =
      run({"jet", "query", file, "SELECT A FROM Table1 WHERE A LIKE 'abc*'"}, "936");
  EXPECT_NE(query.out.find("abc丂编"), std::string::npos) << query.out << query.err;

  // Staged, the plan says it before the route that would restore it; the run goes on.
  WriteFile(world_.Staged("Veskevents.mdb"), bytes);
  ImportLive("Veskevents.mdb");
  for (const char* code_page : {"", "936"}) {
    SCOPED_TRACE(code_page);
    const RunResult plan = RunProgram(VeskdbBinary(), {"plan", world_.Data()},
                                      world_.Env({{"VESK_JET3_CODEPAGE", code_page}}));
    EXPECT_EQ(plan.exit_code, 0) << plan.out << plan.err;
    const std::size_t warning = plan.out.find("tmpdb/Veskevents.mdb");
    EXPECT_EQ(warning != std::string::npos, *code_page == '\0') << plan.out;
    if (warning != std::string::npos) {
      EXPECT_LT(plan.out.find("route events: would run"), warning) << plan.out;
      EXPECT_NE(plan.out.find("VESK_JET3_CODEPAGE"), std::string::npos) << plan.out;
    }
  }
}

// OUT appears whole or not at all: the import writes it under a temporary name beside it,
// so a failed (or killed) import leaves no OUT to block the next one, and the next one
// clears what a killed one left.
TEST_F(GenuineBackupTest, AnImportMakesOutWholeOrNotAtAll) {
  TempDir tmp;
  const std::string out = tmp / "out.mdb";
  const std::string left = tmp / ".out.mdb.genuine-Killed";
  WriteFile(left, "half");
  const timespec old_times[2] = {{0, UTIME_OMIT}, {1000, 0}};
  utimensat(AT_FDCWD, left.c_str(), old_times, 0);
  const auto names = [&] {
    std::vector<std::string> found;
    for (const auto& e : std::filesystem::directory_iterator(tmp.path())) {
      found.push_back(e.path().filename().string());
    }
    std::sort(found.begin(), found.end());
    return found;
  };

  std::string bytes = ReadFile(Fixture("testV2003.mdb"));
  bytes.resize(20000);
  const std::string damaged = tmp / "damaged.mdb";
  WriteFile(damaged, bytes);
  const RunResult failed = Veskdb({"jet", "import", damaged, out});
  EXPECT_EQ(failed.exit_code, 1);
  EXPECT_NE(failed.err.find("Unrecognized database format"), std::string::npos) << failed.err;
  EXPECT_EQ(names(), (std::vector<std::string>{"damaged.mdb"})) << "no OUT, no copy left";

  WriteFile(left, "half");
  utimensat(AT_FDCWD, left.c_str(), old_times, 0);
  const RunResult made = Veskdb({"jet", "import", Fixture("testV1997.mdb"), out});
  ASSERT_EQ(made.exit_code, 0) << made.err;
  EXPECT_EQ(names(), (std::vector<std::string>{"damaged.mdb", "out.mdb"}));
  EXPECT_NE(Query(out, "SELECT COUNT(*) FROM Table1"), "");
}

}  // namespace
}  // namespace vesk::test_support
