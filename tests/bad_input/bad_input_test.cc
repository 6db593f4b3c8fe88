// Broken and hostile staged input, over the complete world. Each staged file in turn is
// empty, truncated, of the wrong kind, a folder, or a link that leads out of the staging
// folder: the run either refills from it correctly or refuses it with one clear message;
// nothing is lost, and the staged files (and whatever a link leads to) are byte-identical
// afterwards. Then a world whose tables, fields and columns are named with quotes,
// brackets, semicolons, "--", blanks and non-ASCII letters, in a data folder whose name
// holds quotes and blanks, is restored like any other.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "tests/proof_support/snapshot.h"
#include "tests/proof_support/world.h"
#include "tests/proof_support/world_suite.h"

namespace vesk::proof {
namespace {

namespace fs = std::filesystem;

enum class Outcome {
  kRefused,   // exit 1, one message; the routes before it done, nothing after
  kSkipped,   // silent; as if the file were not staged
  kRestored,  // silent; the whole restore done
};

struct BadInput {
  std::string name;
  std::string file;  // the staged file the case is about
  std::function<void(const World&)> make;
  Outcome outcome;
  std::string message;  // a part of the message, for a refusal
};

void PrintTo(const BadInput& c, std::ostream* os) { *os << c.name; }

std::string Outside(const World& w, const std::string& name) {
  return w.Root() + "/outside/" + name;
}

// The staged file replaced by `bytes`.
std::function<void(const World&)> Bytes(const std::string& file, std::string bytes) {
  return [file, bytes](const World& w) { test_support::WriteFile(w.Staged(file), bytes); };
}

std::function<void(const World&)> Truncated(const std::string& file) {
  return [file](const World& w) {
    const std::string whole = test_support::ReadFile(w.Staged(file));
    test_support::WriteFile(w.Staged(file), whole.substr(0, whole.size() / 2));
  };
}

std::function<void(const World&)> FlippedByte(const std::string& file) {
  return [file](const World& w) {
    std::string bytes = test_support::ReadFile(w.Staged(file));
    bytes[bytes.size() * 2 / 3] ^= 0x40;
    test_support::WriteFile(w.Staged(file), bytes);
  };
}

// Another staged file, or a live one, copied in its place.
std::function<void(const World&)> CopyOf(const std::string& file, std::string source) {
  return [file, source](const World& w) {
    const std::string from =
        source.starts_with("live:") ? w.Data(source.substr(5)) : w.Staged(source);
    fs::copy_file(from, w.Staged(file), fs::copy_options::overwrite_existing);
  };
}

// A SQLite database of another program: tables of the same names, no Jet stand-in.
std::function<void(const World&)> PlainSqlite(const std::string& file) {
  return [file](const World& w) {
    fs::remove(w.Staged(file));
    const auto r = test_support::RunProgram(
        "/usr/bin/sqlite3",
        {w.Staged(file), "CREATE TABLE orders (OrderId INTEGER); INSERT INTO orders VALUES (1)"});
    if (r.exit_code != 0) throw std::runtime_error("sqlite3: " + r.err);
  };
}

std::function<void(const World&)> Folder(const std::string& file) {
  return [file](const World& w) {
    fs::remove(w.Staged(file));
    fs::create_directory(w.Staged(file));
    test_support::WriteFile(w.Staged(file) + "/inside", "a file in a folder");
  };
}

// The staged file moved out of the staging folder, and a link to it left in its place.
std::function<void(const World&)> LinkOutside(const std::string& file) {
  return [file](const World& w) {
    fs::create_directories(Outside(w, ""));
    fs::rename(w.Staged(file), Outside(w, file));
    fs::create_symlink(Outside(w, file), w.Staged(file));
  };
}

// A link in the staging folder to the live file it would refill.
std::function<void(const World&)> LinkToLive(const std::string& staged, const std::string& live) {
  return [staged, live](const World& w) {
    fs::remove(w.Staged(staged));
    fs::create_symlink(w.Data(live), w.Staged(staged));
  };
}

std::vector<BadInput> Cases() {
  std::vector<BadInput> cases;
  for (const std::string jet : {"Vesk.mdb", "Veskevents.mdb"}) {
    const std::string stem = jet.substr(0, jet.find('.'));
    const std::vector<BadInput> for_jet = {
        {stem + "Empty", jet, Bytes(jet, ""), Outcome::kRefused, "is empty"},
        {stem + "Truncated", jet, Truncated(jet), Outcome::kRefused, "truncated"},
        {stem + "TextFile", jet, Bytes(jet, "Vesk backup of last week\r\nsee attachment\r\n"),
         Outcome::kRefused, "not a Jet stand-in database"},
        {stem + "PlainSqliteDatabase", jet, PlainSqlite(jet), Outcome::kRefused,
         "no Jet stand-in database"},
        {stem + "ServerBackupInstead", jet, CopyOf(jet, "Vesk.bak"), Outcome::kRefused,
         "not a Jet stand-in database"},
        {stem + "Folder", jet, Folder(jet), Outcome::kSkipped, ""},
        {stem + "LinkOutside", jet, LinkOutside(jet), Outcome::kRestored, ""},
        {stem + "LinkToTheLiveFile", jet, LinkToLive(jet, jet), Outcome::kRefused, "same file"},
    };
    cases.insert(cases.end(), for_jet.begin(), for_jet.end());
  }
  const std::vector<BadInput> others = {
      // The live data database is a link into the staging folder: it is only read there.
      {"VeskLiveFileLinksToTheStagedOne", "Vesk.mdb",
       [](const World& w) {
         fs::remove(w.Data("Vesk.mdb"));
         fs::create_symlink(w.Staged("Vesk.mdb"), w.Data("Vesk.mdb"));
       },
       Outcome::kRefused, "only read"},
      // The workgroup file is copied whatever it holds.
      {"SystemEmpty", "System.mdw", Bytes("System.mdw", ""), Outcome::kRestored, ""},
      {"SystemFolder", "System.mdw", Folder("System.mdw"), Outcome::kSkipped, ""},
      {"SystemLinkOutside", "System.mdw", LinkOutside("System.mdw"), Outcome::kRestored, ""},
      // A copy onto itself is refused, as Windows refuses it, rather than breaking the link.
      {"SystemLinkToTheLiveFile", "System.mdw", LinkToLive("System.mdw", "System.mdw"),
       Outcome::kRefused, "System.mdw"},
      // A backup the server cannot use is refused before anything changes.
      {"BackupEmpty", "Vesk.bak", Bytes("Vesk.bak", ""), Outcome::kRefused, "Vesk.bak"},
      {"BackupTruncated", "Vesk.bak", Truncated("Vesk.bak"), Outcome::kRefused, "Vesk.bak"},
      {"BackupOneByteFlipped", "Vesk.bak", FlippedByte("Vesk.bak"), Outcome::kRefused, "Vesk.bak"},
      {"BackupTextFile", "Vesk.bak", Bytes("Vesk.bak", "BACKUP DATABASE Vesk\n"), Outcome::kRefused,
       "Vesk.bak"},
      {"BackupJetFileInstead", "Vesk.bak", CopyOf("Vesk.bak", "Veskevents.mdb"), Outcome::kRefused,
       "Vesk.bak"},
      // The server names the file a link leads to.
      {"BackupIsTheLiveDataFile", "Vesk.bak", LinkToLive("Vesk.bak", "Vesk.mdf"), Outcome::kRefused,
       "incorrectly formed"},
      {"BackupFolder", "Vesk.bak", Folder("Vesk.bak"), Outcome::kSkipped, ""},
      {"BackupLinkOutside", "Vesk.bak", LinkOutside("Vesk.bak"), Outcome::kRestored, ""},
  };
  cases.insert(cases.end(), others.begin(), others.end());
  return cases;
}

// Every file below the staging folder, and outside it where links lead, by content; each
// link by where it leads.
std::map<std::string, std::string> StagedContent(const World& w) {
  std::map<std::string, std::string> content;
  for (const std::string& folder : {w.Staged(), Outside(w, "")}) {
    if (!fs::exists(folder)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
      const std::string path = entry.path().string();
      if (entry.is_symlink()) {
        content[path] = "link to " + fs::read_symlink(entry.path()).string();
      } else if (entry.is_regular_file()) {
        content[path] = FileDigest(path);
      }
    }
  }
  return content;
}

class BadInputTest : public WorldSuite<BadInputTest, testing::TestWithParam<BadInput>> {
 protected:
  // The world after an undisturbed run without `file` staged.
  static const Snapshot& Without(const std::string& file) {
    static std::map<std::string, Snapshot> cache;
    if (!cache.count(file)) {
      world_->Reset();
      fs::remove(world_->Staged(file));
      const auto r = world_->Restore();
      if (r.exit_code != 0) throw std::runtime_error("a run without " + file + ": " + r.err);
      cache[file] = LiveSnapshot(*world_);
    }
    return cache[file];
  }
};

TEST_P(BadInputTest, RefilledCorrectlyOrRefusedWithOneMessage) {
  const BadInput& c = GetParam();
  const Snapshot& expected = [&]() -> const Snapshot& {
    const auto route = std::find(kStagedFiles.begin(), kStagedFiles.end(), c.file);
    switch (c.outcome) {
      case Outcome::kRefused:
        return states_[route - kStagedFiles.begin()];
      case Outcome::kSkipped:
        return Without(c.file);
      case Outcome::kRestored:
        break;
    }
    return states_.back();
  }();
  world_->Reset();
  c.make(*world_);
  const auto staged = StagedContent(*world_);

  const auto r = world_->Restore();

  EXPECT_EQ(r.out, "");
  if (c.outcome == Outcome::kRefused) {
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  } else {
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
  }
  const Snapshot now = LiveSnapshot(*world_);
  EXPECT_TRUE(now.damaged.empty());
  auto off = NeitherOf(now, expected, expected);
  // The workgroup file is what was staged, whatever that was; a live file that is a link
  // reads as what it leads to.
  std::erase(off, "System.mdw");
  for (const auto& entry : fs::directory_iterator(world_->Data())) {
    if (!entry.is_symlink()) continue;
    const std::string name = entry.path().filename().string();
    std::erase_if(off, [&](const std::string& item) { return item.starts_with(name + "/"); });
  }
  EXPECT_EQ(off, std::vector<std::string>{});
  if (c.file == "System.mdw" && c.outcome == Outcome::kRestored) {
    EXPECT_EQ(test_support::ReadFile(world_->Data("System.mdw")),
              test_support::ReadFile(world_->Staged("System.mdw")));
  } else if (fs::is_regular_file(world_->Data("System.mdw"))) {
    EXPECT_EQ(now.items.at("System.mdw"), expected.items.at("System.mdw"));
  }
  EXPECT_EQ(StagedContent(*world_), staged) << "the staging folder changed";
}

INSTANTIATE_TEST_SUITE_P(BadInput, BadInputTest, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<BadInput>& info) {
                           return info.param.name;
                         });

// Rows of `table` in a file of the world, server-filled columns left out.
std::vector<std::string> Rows(const std::string& file, const std::string& table) {
  return TableRows(file, table);
}

TEST(HostileNamesTest, TablesFieldsAndFoldersNamedToTripStatementsAreRestoredLikeAnyOther) {
  WorldOptions options;
  options.rows = 50;
  options.password = "it's; a pass--word";
  options.data_folder = "it's a \"data\" folder; --";
  options.hostile_names = true;
  const World w(options);
  const auto staged = StagedContent(w);

  const auto r = w.Restore();
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");

  // The Jet tables hold the backup's rows, and only them.
  for (const std::string table :
       {"it's; DROP TABLE orders; --", "Grüße und Tschüß", "select", "orders", "order lines"}) {
    EXPECT_EQ(Rows(w.Data("Vesk.mdb"), table), Rows(w.Staged("Vesk.mdb"), table)) << table;
  }
  EXPECT_EQ(Rows(w.Data("Veskevents.mdb"), "ev'ent; --log"),
            Rows(w.Staged("Veskevents.mdb"), "ev'ent; --log"));
  // The server's tables hold the side database's rows.
  for (const std::string table : {"it's]; DROP TABLE ledger; --", "ledger", "accounts"}) {
    const auto live = Rows(w.Data("Vesk.mdf"), table);
    EXPECT_FALSE(live.empty()) << table;
    if (table != "accounts") {  // the live accounts have a column the backup lacks
      EXPECT_EQ(live, Rows(w.Data("Veskback.mdf"), table)) << table;
    }
  }
  EXPECT_EQ(StagedContent(w), staged);
}

}  // namespace
}  // namespace vesk::proof
