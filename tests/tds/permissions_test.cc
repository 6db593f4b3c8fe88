// Logins and their roles through tsql: a public login reads and writes the databases but
// may not create, drop, back up or restore one, since each names files anywhere the
// server can reach; a dbcreator may; and a master made before logins had roles keeps
// its logins, public until given a role.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "tests/tds/server_process.h"

namespace vesk::test_support {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// TdsWorld's own login is a dbcreator, so the refusals need a second login. It starts without a
// role, and two of the tests later give it one.
constexpr const char* kReader = "reader";
constexpr const char* kReaderPassword = "Re4der!pw";

// Members are built in declaration order and destroyed in reverse: world_ has to lay down the
// instance before server_ starts on it, and the server is stopped before the world goes away.
// SetUp runs after both, so Vesk and the reader login appear while the server is already running.
class PermissionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const RunResult r = world_.CreateVesk("CREATE TABLE s (id int)\nINSERT INTO s VALUES (1)");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    ASSERT_EQ(CreateLogin(kReader, kReaderPassword, "").exit_code, 0);
  }
  // Also used on a login that exists, to change its role or password. The password travels in the
  // environment variable PW, and the command line carries just that variable's name. An empty role
  // leaves --role out altogether, which makes a new login public and lets an existing one keep the
  // role it has.
  RunResult CreateLogin(const std::string& name, const std::string& password,
                        const std::string& role) {
    auto env = world_.Env();
    env["PW"] = password;
    std::vector<std::string> args = {"sql", "login-create", name, "--password-env", "PW"};
    if (!role.empty()) args.insert(args.end(), {"--role", role});
    return RunProgram(VeskdbBinary(), args, env);
  }
  RunResult AsReader(const std::string& script, const std::string& database = "Vesk") {
    return Tsql(world_, server_.port(), script, database, kReaderPassword, kReader);
  }
  std::string Path(const std::string& name) const { return world_.dir() / name; }

  TdsWorld world_;
  ServerProcess server_{world_};
};

TEST_F(PermissionsTest, APublicLoginMayNotTouchDatabaseFilesAndNothingChanges) {
  const std::string bak = Path("Vesk.bak");
  // Made in-process, past the server's permission checks, so that the RESTORE cases name a real
  // backup and the refused BACKUP has something it could overwrite.
  ASSERT_EQ(world_.Veskdb("master", "BACKUP DATABASE Vesk TO DISK = '" + bak + "'").exit_code, 0);
  const std::string backup_before = ReadFile(bak);
  // The file has to exist, or the attach could be refused for a missing file and not for the
  // missing permission.
  WriteFile(Path("Loose.mdf"), "");
  struct Case {
    std::string statement;
    const char* messages;
  };
  // `messages` is one piece of the expected reply: sometimes the number, sometimes the text,
  // sometimes the closing line. BACKUP appears twice because it can do harm in two ways,
  // overwriting a file that exists and creating a new one; the checks after the loop look for
  // both.
  const Case cases[] = {
      {"CREATE DATABASE Other ON (NAME=Other, FILENAME='" + Path("Other.mdf") +
           "') LOG ON (NAME=Other_log, FILENAME='" + Path("Other_log.ldf") + "')",
       "Msg 262 (severity 14, state 1)"},
      {"CREATE DATABASE Loose ON (NAME=Loose, FILENAME='" + Path("Loose.mdf") + "') FOR ATTACH",
       "CREATE DATABASE permission denied in database 'master'."},
      {"DROP DATABASE Vesk", "Msg 3701 (severity 14, state 1)"},
      {"BACKUP DATABASE Vesk TO DISK = '" + bak + "'",
       "BACKUP DATABASE permission denied in database 'Vesk'."},
      {"BACKUP DATABASE Vesk TO DISK = '" + Path("elsewhere.bak") + "'",
       "BACKUP DATABASE is terminating abnormally."},
      {"RESTORE DATABASE Vesk FROM DISK = '" + bak + "' WITH REPLACE",
       "User does not have permission to RESTORE database 'Vesk'."},
      {"RESTORE HEADERONLY FROM DISK = '" + bak + "'",
       "RESTORE HEADERONLY is terminating abnormally."},
  };
  for (const Case& c : cases) {
    const RunResult r = AsReader(c.statement + "\ngo\n", "master");
    EXPECT_THAT(r.err, HasSubstr(c.messages)) << c.statement;
  }
  EXPECT_FALSE(Exists(Path("Other.mdf")));
  EXPECT_FALSE(Exists(Path("elsewhere.bak")));
  // Comparing inside EXPECT_TRUE keeps a mismatch from printing two binary backups into the test
  // output.
  EXPECT_TRUE(ReadFile(bak) == backup_before);
  // Loose.mdf was not registered: no database of that name opens.
  EXPECT_THAT(world_.Veskdb("Loose", "SELECT id FROM s").err, HasSubstr("Cannot open database"));
  // What a public login may do, it still does.
  const RunResult r = AsReader("INSERT INTO s VALUES (2)\ngo\nSELECT id FROM s ORDER BY id\ngo\n");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // Row 1 comes from SetUp and row 2 from the INSERT just sent, so this also shows that the
  // refused DROP left Vesk in place.
  EXPECT_THAT(r.out, HasSubstr("id\n1\n2\n"));
  EXPECT_THAT(r.err, Not(HasSubstr("Msg ")));
}

TEST_F(PermissionsTest, ADbcreatorOrSysadminMayCreateBackUpAndDrop) {
  // The second pass gives the same login the other role. Other can be created again because the
  // script drops it at the end.
  for (const char* role : {"dbcreator", "sysadmin"}) {
    SCOPED_TRACE(role);
    ASSERT_EQ(CreateLogin(kReader, kReaderPassword, role).exit_code, 0);
    const RunResult r =
        AsReader("CREATE DATABASE Other ON (NAME=Other, FILENAME='" + Path("Other.mdf") +
                     "') LOG ON (NAME=Other_log, FILENAME='" + Path("Other_log.ldf") +
                     "')\ngo\nBACKUP DATABASE Other TO DISK = '" + Path("Other.bak") +
                     "'\ngo\nDROP DATABASE Other\ngo\n",
                 "master");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_THAT(r.err, Not(HasSubstr("Msg ")));
    EXPECT_TRUE(Exists(Path("Other.bak")));
    // Without this the next role would find the file of the previous one, and its Exists check
    // would prove nothing.
    std::filesystem::remove(Path("Other.bak"));
  }
  // Giving a new password keeps the role.
  ASSERT_EQ(CreateLogin(kReader, "N3w-password", "").exit_code, 0);
  // The login is a sysadmin from the last pass of the loop. Had the empty role reset it to public,
  // this backup would be refused as in the test above.
  const RunResult again = Tsql(world_, server_.port(),
                               "BACKUP DATABASE Vesk TO DISK = '" + Path("again.bak") + "'\ngo\n",
                               "master", "N3w-password", kReader);
  EXPECT_THAT(again.err, Not(HasSubstr("Msg ")));
  EXPECT_TRUE(Exists(Path("again.bak")));
}

TEST_F(PermissionsTest, LoginsOfAMasterMadeBeforeRolesStillLogInAsPublic) {
  // A master of the earlier layout: its logins table without the role column.
  const RunResult dropped =
      RunProgram("/usr/bin/sqlite3", {(world_.dir() / "instances/QUIRNA/master.mdf"),
                                      "ALTER TABLE vesk_sys_logins DROP COLUMN role"});
  ASSERT_EQ(dropped.exit_code, 0) << dropped.err;
  const std::string backup = "BACKUP DATABASE Vesk TO DISK = '" + Path("old.bak") + "'\ngo\n";
  // One script asks for both: the SELECT shows that the login still works, and the BACKUP shows
  // that it counts as public.
  const RunResult before = AsReader("SELECT id FROM s\ngo\n" + backup);
  EXPECT_THAT(before.out, HasSubstr("id\n1\n"));
  EXPECT_THAT(before.err, HasSubstr("Msg 262"));
  // The table still lacks its role column here, so login-create has to cope with that to record
  // the role. The same server process then honours it, without a restart.
  ASSERT_EQ(CreateLogin(kReader, kReaderPassword, "dbcreator").exit_code, 0);
  const RunResult after = AsReader(backup);
  EXPECT_THAT(after.err, Not(HasSubstr("Msg ")));
  EXPECT_TRUE(Exists(Path("old.bak")));
}

}  // namespace
}  // namespace vesk::test_support
