// BACKUP DATABASE and RESTORE DATABASE: a round trip, and backups that must be refused
// before anything of the instance changes.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/sha.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>

#include "dataaccess/sqlserver/storage/backup_file.h"
#include "tests/sqlserver/instance_fixture.h"

namespace vesk::sqlserver::testing {
namespace {

using Rows = std::vector<std::vector<std::string>>;
using test_support::ReadFile;
using test_support::WriteFile;

// A backup as the first format wrote it: the same layout, closed by a SHA-256.
std::string AsFirstFormat(const std::string& backup) {
  // The last 16 bytes of the current format are its closing checksum. They are cut off here and 32
  // bytes of SHA-256 go on instead, so the result is 16 bytes longer than the input.
  std::string first = backup.substr(0, backup.size() - 16);
  // This has to come before the hash, since the digest covers the header too. Only the low byte is
  // written, which is enough while version numbers stay below 256.
  first[8] = 1;  // the version, a little-endian u32
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(first.data()), first.size(), digest);
  return first + std::string(reinterpret_cast<const char*>(digest), sizeof digest);
}

// Each test starts with two databases. Vesk holds two rows and has a backup on disk, and Veskback
// holds one table that no backup contains. Seeing `previous` with 42 therefore proves that
// Veskback was left alone, and seeing `display` in it proves that a restore went through.
class BackupRestoreTest : public InstanceTest {
 protected:
  void SetUp() override {
    // The apostrophe in the folder name is deliberate: a path put into a statement without
    // Quoted() would end the SQL string early.
    std::filesystem::create_directories(Path("it's data"));
    CreateDatabase("Vesk");
    Run("CREATE TABLE display (id int PRIMARY KEY, name nvarchar(20), ts timestamp);"
        "INSERT INTO display (id, name) VALUES (1, N'from backup'), (2, N'second')",
        "Vesk");
    // The backup is taken while Vesk has exactly rows 1 and 2. Tests that insert row 3 later can
    // tell by a count of 2 or 3 which state was restored.
    Run("BACKUP DATABASE [Vesk] TO DISK = N'" + Quoted(Path("it's data/Vesk.bak")) + "'");
    // The side database as a previous run left it.
    Run("CREATE DATABASE [Veskback] ON (NAME = Vesk, FILENAME = N'" + Quoted(SideData()) +
        "') LOG ON (NAME = Vesk_log, FILENAME = N'" + Quoted(SideLog()) + "')");
    Run("CREATE TABLE previous (a int); INSERT INTO previous VALUES (42)", "Veskback");
  }

  // Doubles each apostrophe so the text can stand between N' and '. For example, it's data becomes
  // it''s data. The surrounding quotes are left to the caller, and text that is already quoted
  // must not be passed in again.
  static std::string Quoted(const std::string& text) {
    std::string out;
    for (char c : text) {
      if (c == '\'') out += '\'';
      out += c;
    }
    return out;
  }
  std::string SideData() const { return Path("it's data/Veskback.mdf"); }
  std::string SideLog() const { return Path("it's data/Veskback_log.ldf"); }

  // REPLACE is needed because Veskback exists and the backup is of Vesk. Both MOVE clauses are
  // needed because the backup records the paths of Vesk's own files, and without them the restore
  // would aim at a database in use. The path is quoted here, so callers pass it raw.
  std::string RestoreStatement(const std::string& backup) const {
    return "RESTORE DATABASE [Veskback] FROM DISK = N'" + Quoted(backup) +
           "' WITH REPLACE, MOVE N'Vesk' TO N'" + Quoted(SideData()) + "', MOVE N'Vesk_log' TO N'" +
           Quoted(SideLog()) + "', RECOVERY";
  }

  // Hidden files are listed as well, so a leftover temporary shows up as an extra name. The names
  // are sorted because a directory iterator gives them in no fixed order.
  std::vector<std::string> FolderListing() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(Path("it's data"))) {
      names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(BackupRestoreTest, RestoresTheBackupAsTheSideDatabase) {
  Run(RestoreStatement(Path("it's data/Vesk.bak")));
  // The ts column is left out because the server generates its values, so a test cannot name them
  // in advance.
  EXPECT_EQ(Run("SELECT id, name FROM Veskback.dbo.display ORDER BY id"),
            (Rows{{"1", "from backup"}, {"2", "second"}}));
  // A single row means that `previous` went away with the old database instead of being merged
  // with the restored tables. The lower-case name also checks that database names ignore case.
  EXPECT_EQ(Run("SELECT TABLE_NAME FROM veskback.INFORMATION_SCHEMA.TABLES"), (Rows{{"display"}}));
  // The files sit where MOVE put them and keep the backup's logical names.
  Run("BACKUP DATABASE Veskback TO DISK = N'" + Quoted(Path("side.bak")) + "'");
  // Backing up the restored database and listing that backup's files makes both the logical names
  // and the physical paths visible through plain SQL.
  EXPECT_EQ(Run("RESTORE FILELISTONLY FROM DISK = N'" + Quoted(Path("side.bak")) + "'"),
            (Rows{{"Vesk", SideData(), "D"}, {"Vesk_log", SideLog(), "L"}}));
  // side.bak was written one folder up, so exactly the backup and the two database files are
  // expected here.
  EXPECT_EQ(FolderListing(),
            (std::vector<std::string>{"Vesk.bak", "Veskback.mdf", "Veskback_log.ldf"}));
  // A second restore over it works the same way.
  Run("INSERT INTO Veskback.dbo.display (id, name) VALUES (3, 'later')");
  Run(RestoreStatement(Path("it's data/Vesk.bak")));
  // Row 3 was added only to Veskback, so a count of 2 shows that the second restore discarded it.
  EXPECT_EQ(Run("SELECT COUNT(*) FROM Veskback.dbo.display"), (Rows{{"2"}}));
}

TEST_F(BackupRestoreTest, RestoresABackupOfTheFirstFormat) {
  WriteFile(Path("first.bak"), AsFirstFormat(ReadFile(Path("it's data/Vesk.bak"))));
  Run(RestoreStatement(Path("first.bak")));
  EXPECT_EQ(Run("SELECT name FROM Veskback.dbo.display ORDER BY id"),
            (Rows{{"from backup"}, {"second"}}));
}

TEST_F(BackupRestoreTest, RefusesADamagedBackupBeforeChangingAnything) {
  const std::string good = ReadFile(Path("it's data/Vesk.bak"));
  std::string flipped = good;
  // One changed bit in the middle leaves the length and the header as they were, so it takes the
  // checksum to notice the damage.
  flipped[flipped.size() / 2] = static_cast<char>(flipped[flipped.size() / 2] ^ 0x01);
  std::string header_flipped = good;
  // Only the general closing message is expected for this one, so the test does not fix which
  // check catches a damaged header.
  header_flipped[20] = static_cast<char>(header_flipped[20] ^ 0x40);
  std::string first_format_flipped = AsFirstFormat(good);
  // The digest was computed before this flip, so it no longer matches. This shows that the older
  // closing hash is verified too, not just skipped.
  first_format_flipped[first_format_flipped.size() / 2] ^= 0x01;
  std::string newer = good;
  // The checksum is not recomputed after this change. Since the expected message is about the
  // version, the version must be judged before the checksum.
  newer[8] = 3;
  // A well-formed backup whose image is not a database.
  WriteFile(Path("not-a-db.img"), std::string(4096, 'x'));
  // WriteBackupFile closes the file properly, so the refusal has to come from looking at the image
  // itself. The logical names match those in RestoreStatement, which keeps the MOVE clauses from
  // failing first.
  WriteBackupFile(Path("bad-image.bak"), {"Vesk", "Vesk", "Vesk_log", "/a", "/b", 0, 0},
                  Path("not-a-db.img"));
  // Well-formed backups of a real image that lost its tail or gained pages after it.
  Bytes image;
  ReadBackupBytes({reinterpret_cast<const std::uint8_t*>(good.data()), good.size()}, &image);
  const std::string image_text(image.begin(), image.end());
  // Pages are far coarser than 100 bytes, so losing 100 bytes leaves a partial last page.
  WriteFile(Path("cut.img"), image_text.substr(0, image_text.size() - 100));
  WriteBackupFile(Path("cut-image.bak"), {"Vesk", "Vesk", "Vesk_log", "/a", "/b", 0, 0},
                  Path("cut.img"));
  // Doubling the image with zeros keeps its size a whole number of pages. That check passes, and
  // only the comparison with the page count can refuse it.
  WriteFile(Path("grown.img"), image_text + std::string(image_text.size(), '\0'));
  WriteBackupFile(Path("grown-image.bak"), {"Vesk", "Vesk", "Vesk_log", "/a", "/b", 0, 0},
                  Path("grown.img"));
  // The first four cases keep a complete layout, the next four are cut short or no backup at all,
  // and the last three are sound backups around a bad image. The 10-byte case ends inside the
  // version field, which starts at byte 8.
  const std::pair<std::string, std::string> cases[] = {
      {flipped, "checksum does not match"},
      {header_flipped, "RESTORE DATABASE is terminating abnormally."},
      {first_format_flipped, "checksum does not match"},
      {newer, "was written in format version 3, which this server cannot read"},
      {good.substr(0, good.size() - 100), "is incorrectly formed"},
      {good.substr(0, 10), "is incorrectly formed"},
      {"", "is incorrectly formed"},
      {"Just a text file, not a backup.\n", "is incorrectly formed"},
      {ReadFile(Path("bad-image.bak")), "holds a damaged database image"},
      {ReadFile(Path("cut-image.bak")), "not a whole number of pages"},
      {ReadFile(Path("grown-image.bak")), "does not match the page count"},
  };
  // Taken once before the loop, so every case is compared with the same starting state and a
  // change made by an early case would also show in later ones.
  const std::string side_data = ReadFile(SideData());
  const std::string side_log = ReadFile(SideLog());
  const std::vector<std::string> listing = FolderListing();
  for (const auto& [content, message] : cases) {
    SCOPED_TRACE(message);
    // The staged file lies outside the folder that FolderListing reads, so it does not disturb the
    // comparison.
    WriteFile(Path("staged.bak"), content);
    ExpectError([&] { Run(RestoreStatement(Path("staged.bak"))); }, message);
    EXPECT_EQ(ReadFile(SideData()), side_data);
    EXPECT_EQ(ReadFile(SideLog()), side_log);
    EXPECT_EQ(FolderListing(), listing);  // no temporary file left behind
    // Equal bytes on disk are not enough: the database must also still open and answer after the
    // refusal.
    EXPECT_EQ(Run("SELECT a FROM previous", "Veskback"), (Rows{{"42"}}));
  }
}

TEST_F(BackupRestoreTest, RefusesRestoresTheServerRefuses) {
  // Already quoted for use inside the statements below. RestoreStatement quotes its own argument,
  // so it gets the raw path instead.
  const std::string backup = Quoted(Path("it's data/Vesk.bak"));
  // In the two cases that restore as Other, the new name is free but the files are not. With MOVE
  // the data file belongs to Veskback, and without MOVE the paths recorded in the backup lead to
  // Vesk.
  const std::pair<std::string, std::string> cases[] = {
      {"RESTORE DATABASE [Veskback] FROM DISK = N'" + backup +
           "' WITH REPLACE, MOVE N'Vesk2' "
           "TO N'" +
           Quoted(SideData()) + "'",
       "Logical file 'Vesk2' is not part of database 'Veskback'."},
      {"RESTORE DATABASE [Veskback] FROM DISK = N'" + backup + "' WITH MOVE N'Vesk' TO N'" +
           Quoted(SideData()) + "', MOVE N'Vesk_log' TO N'" + Quoted(SideLog()) + "'",
       "holds a backup of a database other than the existing 'Veskback' database."},
      {"RESTORE DATABASE [Other] FROM DISK = N'" + backup + "' WITH MOVE N'Vesk' TO N'" +
           Quoted(SideData()) + "', MOVE N'Vesk_log' TO N'" + Quoted(Path("o.ldf")) + "'",
       "It is being used by database 'Veskback'."},
      {"RESTORE DATABASE [Other] FROM DISK = N'" + backup + "'",
       "It is being used by database 'Vesk'."},
      {"RESTORE DATABASE [Veskback] FROM DISK = N'" + Quoted(Path("nothing.bak")) +
           "' WITH REPLACE",
       "Cannot open backup device"},
      {"RESTORE DATABASE [Veskback] FROM DISK = N'" + backup + "' WITH NORECOVERY",
       "NORECOVERY is not supported"},
  };
  const std::string side_data = ReadFile(SideData());
  for (const auto& [sql, message] : cases) {
    SCOPED_TRACE(sql);
    ExpectError([&] { Run(sql); }, message);
    EXPECT_EQ(ReadFile(SideData()), side_data);
  }
  {
    // The session is held just for being open on Veskback, and the end of the block closes it.
    auto user = Connect("Veskback");
    ExpectError([&] { Run(RestoreStatement(Path("it's data/Vesk.bak"))); },
                "Exclusive access could not be obtained because the database is in use.");
  }
  // This comparison must precede the last restore, which rewrites the file.
  EXPECT_EQ(ReadFile(SideData()), side_data);
  // The same statement now succeeds, so the open session was the only obstacle.
  Run(RestoreStatement(Path("it's data/Vesk.bak")));
}

// A path is resolved once, ".." and links included, and every check and the write use
// what it resolved to: a MOVE that reaches a file of the instance or of another database
// is refused however it is written, and one that reaches the side database's own files
// through ".." restores them.
TEST_F(BackupRestoreTest, RestorePathsAreResolvedOnceBeforeTheyAreChecked) {
  std::filesystem::create_symlink(instance_folder() + "/master.mdf", Path("link-to-master"));
  std::filesystem::create_symlink(instance_folder() + "/mastlog.ldf", Path("link-to-mastlog"));
  std::filesystem::create_symlink(Path("Vesk.mdf"), Path("link-to-vesk"));
  // Leads into the data folder and out again, so through_parent + "Vesk.mdf" names the same file
  // as Path("Vesk.mdf") with a different spelling.
  const std::string through_parent = Path("it's data/../");
  // RestoreStatement has fixed targets, so this variant takes both. It expects raw paths and does
  // the quoting.
  const auto restore = [&](const std::string& backup, const std::string& data,
                           const std::string& log) {
    return "RESTORE DATABASE [Veskback] FROM DISK = N'" + Quoted(backup) +
           "' WITH REPLACE, MOVE N'Vesk' TO N'" + Quoted(data) + "', MOVE N'Vesk_log' TO N'" +
           Quoted(log) + "'";
  };
  const std::string backup = Path("it's data/Vesk.bak");
  // The third case pairs a valid data path with a log path that reaches mastlog.ldf, which shows
  // that both MOVE targets are checked.
  const struct {
    std::string data, log, message;
  } cases[] = {
      {through_parent + "instances/QUIRNA/master.mdf", SideLog(), "database 'master'"},
      {Path("link-to-master"), SideLog(), "database 'master'"},
      {SideData(), Path("link-to-mastlog"), "database 'master'"},
      {Path("link-to-vesk"), SideLog(), "database 'Vesk'"},
      {through_parent + "Vesk.mdf", SideLog(), "database 'Vesk'"},
  };
  // The side data file is included because a refusal caused by the log path must not leave the
  // data file already replaced.
  const std::vector<std::string> kept = {instance_folder() + "/master.mdf",
                                         instance_folder() + "/mastlog.ldf", Path("Vesk.mdf"),
                                         SideData()};
  std::vector<std::string> before;
  for (const std::string& file : kept) before.push_back(ReadFile(file));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data + " " + c.log);
    ExpectError([&] { Run(restore(backup, c.data, c.log)); }, c.message);
  }
  for (std::size_t i = 0; i < kept.size(); ++i) EXPECT_EQ(ReadFile(kept[i]), before[i]) << kept[i];
  // The accepted counterpart: the backup and the data file are both written with "..", yet resolve
  // to the backup and to Veskback's own file.
  Run(restore(through_parent + "it's data/Vesk.bak", Path("it's data/../it's data/Veskback.mdf"),
              SideLog()));
  EXPECT_EQ(Run("SELECT COUNT(*) FROM display", "Veskback"), (Rows{{"2"}}));
  EXPECT_EQ(Run("SELECT COUNT(*) FROM display", "Vesk"), (Rows{{"2"}}));
}

TEST_F(BackupRestoreTest, ClearsWhatAKilledRestoreLeftBehind) {
  // A restore killed while writing leaves its hidden temporaries; the next one removes
  // them, but not one that a live process is still writing.
  const std::string abandoned = Path("it's data/.Veskback.mdf.restore-a1b2c3");
  const std::string abandoned_log = Path("it's data/.Veskback_log.ldf.restore-d4e5f6");
  const std::string busy = Path("it's data/.Veskback.mdf.restore-g7h8i9");
  WriteFile(abandoned, std::string(1000, 'x'));
  WriteFile(abandoned_log, "x");
  WriteFile(busy, "x");
  // This lock plays the live writer. A flock belongs to the open file description, so it conflicts
  // with another open of the file even within this process.
  const int fd = open(busy.c_str(), O_RDONLY);
  // LOCK_NB makes a lock that cannot be had fail at once instead of hanging the test. Without the
  // lock the rest would prove nothing, hence ASSERT.
  ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
  Run(RestoreStatement(Path("it's data/Vesk.bak")));
  EXPECT_FALSE(test_support::Exists(abandoned));
  EXPECT_FALSE(test_support::Exists(abandoned_log));
  EXPECT_TRUE(test_support::Exists(busy));
  // Closing releases the lock, but no restore runs afterwards, so the busy file is still expected
  // in the listing below.
  close(fd);
  EXPECT_EQ(FolderListing(), (std::vector<std::string>{".Veskback.mdf.restore-g7h8i9", "Vesk.bak",
                                                       "Veskback.mdf", "Veskback_log.ldf"}));
}

TEST_F(BackupRestoreTest, ConnectionsThatNamedTheSideDatabaseSeeTheRestoredOne) {
  // This connection stays open across the restore and reads Veskback before and after it, so
  // anything it kept from the first read would show as `previous` again. Its own database is
  // master, and having named Veskback in a query does not count as using it.
  auto master = Connect("master");
  EXPECT_EQ(Texts(master->Execute("SELECT TABLE_NAME FROM Veskback.INFORMATION_SCHEMA.TABLES")[0]),
            (Rows{{"previous"}}));
  master->Execute(RestoreStatement(Path("it's data/Vesk.bak")));
  EXPECT_EQ(Texts(master->Execute("SELECT TABLE_NAME FROM Veskback.INFORMATION_SCHEMA.TABLES")[0]),
            (Rows{{"display"}}));
  auto other = Connect("Vesk");
  EXPECT_EQ(Texts(other->Execute("SELECT COUNT(*) FROM Veskback.dbo.display")[0]), (Rows{{"2"}}));
}

TEST_F(BackupRestoreTest, TheBackupIsAConsistentCopyMadeInOneStep) {
  // A backup written over an older one replaces it whole.
  Run("INSERT INTO display (id, name) VALUES (3, 'third')", "Vesk");
  // Overwrites the two-row backup from SetUp, so the count of 3 below can only come from the new
  // one.
  Run("BACKUP DATABASE [Vesk] TO DISK = N'" + Quoted(Path("it's data/Vesk.bak")) + "' WITH INIT");
  Run(RestoreStatement(Path("it's data/Vesk.bak")));
  EXPECT_EQ(Run("SELECT COUNT(*) FROM display", "Veskback"), (Rows{{"3"}}));
  EXPECT_EQ(
      Run("RESTORE HEADERONLY FROM DISK = N'" + Quoted(Path("it's data/Vesk.bak")) + "'")[0][0],
      "Vesk");
  // A missing target folder is an error; BACKUP does not create it.
  ExpectError([&] { Run("BACKUP DATABASE [Vesk] TO DISK = N'" + Path("no/such/x.bak") + "'"); },
              "Directory lookup");
}

// A backup holds one committed state, read while no connection can commit: rows another
// connection has added but not committed are not in it, and that connection commits once
// the backup is done.
TEST_F(BackupRestoreTest, ABackupHoldsWhatIsCommittedAndNothingElse) {
  const std::unique_ptr<Session> writer = Connect("Vesk");
  // RunOn keeps to the writer's own session, so the transaction stays open while Run takes the
  // backup separately.
  RunOn(*writer, "BEGIN TRANSACTION; INSERT INTO display (id, name) VALUES (3, N'not yet')");
  Run("BACKUP DATABASE [Vesk] TO DISK = N'" + Quoted(Path("it's data/Vesk.bak")) + "'");
  RunOn(*writer, "COMMIT");
  Run(RestoreStatement(Path("it's data/Vesk.bak")));
  // Row 3 is absent although it was committed before this restore: what counts is the moment of
  // the backup. The count of 3 in Vesk shows that the writer's commit was not lost.
  EXPECT_EQ(Run("SELECT id FROM display ORDER BY id", "Veskback"), (Rows{{"1"}, {"2"}}));
  EXPECT_EQ(Run("SELECT COUNT(*) FROM display", "Vesk"), (Rows{{"3"}}));
}

// BACKUP writes only to a new file or over an earlier backup: a file of the instance or of
// any database, however the path reaches it, and any file that is no backup are refused,
// and every file stays as it was.
TEST_F(BackupRestoreTest, BackupNeverOverwritesAFileThatIsNoBackup) {
  std::filesystem::create_symlink(instance_folder() + "/master.mdf", Path("link-to-master"));
  // A hard link has no target to resolve, so the path alone does not give it away. It can be
  // recognised only by being the same file as the database's.
  std::filesystem::create_hard_link(SideData(), Path("hard-link-to-side.mdf"));
  std::filesystem::create_directory_symlink(instance_folder(), Path("link-to-instance"));
  WriteFile(Path("notes.txt"), "keep me\n");
  const std::string in_use = "Operating system error 32(The process cannot access the file";
  const std::string not_backup = "is incorrectly formed";
  const std::pair<std::string, std::string> cases[] = {
      {instance_folder() + "/master.mdf", in_use},
      {instance_folder() + "/mastlog.ldf", in_use},
      {Path("it's data/../") + "instances/QUIRNA/master.mdf", in_use},
      {Path("link-to-master"), in_use},
      // SQLite's companions, made or not, through a link to their folder too.
      {instance_folder() + "/master.mdf-journal", in_use},
      {Path("link-to-instance/master.mdf-wal"), in_use},
      {Path("Vesk.mdf-shm"), in_use},
      {Path("Vesk.mdf"), in_use},
      {Path("Vesk_log.ldf"), in_use},
      {SideData(), in_use},
      {SideLog(), in_use},
      {Path("hard-link-to-side.mdf"), in_use},
      {Path("notes.txt"), not_backup},
  };
  // A target that does not exist is recorded as empty text. The comparison at the end uses the
  // same rule, so a companion file created with any content would be noticed.
  std::vector<std::string> before;
  for (const auto& [target, message] : cases) {
    before.push_back(std::filesystem::exists(target) ? ReadFile(target) : "");
  }
  // Each target is tried twice, because INIT permits replacing a backup but must not permit
  // replacing anything else. The second attempt checks only the closing message, since the first
  // has already pinned the reason.
  for (const auto& [target, message] : cases) {
    SCOPED_TRACE(target);
    ExpectError([&] { Run("BACKUP DATABASE Vesk TO DISK = N'" + Quoted(target) + "'"); }, message);
    ExpectError([&] { Run("BACKUP DATABASE Vesk TO DISK = N'" + Quoted(target) + "' WITH INIT"); },
                "BACKUP DATABASE is terminating abnormally.");
  }
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(std::filesystem::exists(cases[i].first) ? ReadFile(cases[i].first) : "", before[i])
        << cases[i].first;
  }
  // Both databases are queried as well, which shows that they remain usable after all the refused
  // attempts.
  EXPECT_EQ(Run("SELECT COUNT(*) FROM display", "Vesk"), (Rows{{"2"}}));
  EXPECT_EQ(Run("SELECT a FROM previous", "Veskback"), (Rows{{"42"}}));
}

TEST_F(BackupRestoreTest, ABackupWrittenOverAnEarlierOneReplacesIt) {
  Run("INSERT INTO display (id, name) VALUES (3, 'third')", "Vesk");
  // Without INIT too: the file holds one backup set, and the newest is the one kept.
  Run("BACKUP DATABASE [Vesk] TO DISK = N'" + Quoted(Path("it's data/Vesk.bak")) + "'");
  Run(RestoreStatement(Path("it's data/Vesk.bak")));
  // SetUp's backup has two rows, so three rows mean that the restore read the newer set and not
  // the one it replaced.
  EXPECT_EQ(Run("SELECT COUNT(*) FROM display", "Veskback"), (Rows{{"3"}}));
}

}  // namespace
}  // namespace vesk::sqlserver::testing
