// The Jet engine on genuine Jet files (tests/data/genuine-jet, with their NOTICE): every
// fact known of the fixtures, value by value; the database password; damaged, encrypted
// and truncated files refused with one message; the private stand-in copy and its
// clean-up; the genuine file never changed.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "dataaccess/dao.h"
#include "dataaccess/jet/engine.h"
#include "dataaccess/jet/genuine_import.h"
#include "dataaccess/jet/genuine_open.h"
#include "dataaccess/mdb/reader.h"
#include "dataaccess/value_kinds.h"
#include "platform/error.h"
#include "tests/support/scoped_setting.h"
#include "tests/support/test_support.h"

namespace vesk::jet {
namespace {

using test_support::ReadFile;
using test_support::TempDir;
using test_support::WriteFile;
using Row = std::vector<Variant>;
namespace fs = std::filesystem;

std::string Fixture(const std::string& name) { return std::string(VESK_GENUINE_DATA) + "/" + name; }

// Tests reach the engine through Open, read results through Rows and look for leftover temporary
// copies through Copies. The engine, the TMPDIR setting and the folder are made anew for each
// test, so a copy seen in one test cannot come from another.
class GenuineFilesTest : public ::testing::Test {
 protected:
  // Temporary copies go below this test's own folder, so that the test sees them all.
  void SetUp() override {
    // This comes before any database is opened, since GenuineTemporaryFolder is expected to lie
    // below the folder that TMPDIR names.
    tmpdir_.emplace("TMPDIR", tmp_.path().string());
    engine_ = CreateEngine();
  }
  void TearDown() override {
    // The reverse of SetUp: the engine goes while TMPDIR still names the test's folder, and only
    // then is the setting ended.
    engine_.reset();
    tmpdir_.reset();
  }

  // The password is the last item of the connect string and is appended as it stands, so a
  // trailing space in it reaches the engine, which the password test relies on. Without a password
  // the string ends in "pwd=".
  std::unique_ptr<dao::Database> Open(const std::string& path, const std::string& password = "") {
    return engine_->OpenDatabase(path, "uid=Admin;pwd=" + password);
  }

  // Reads the query's result to its end in one forward pass and returns the values by row, each in
  // field order. The recordset is closed before the rows are returned, so callers may close the
  // database and still use them. An empty result gives an empty vector, which is why callers check
  // the size before they index.
  static std::vector<Row> Rows(dao::Database& db, const std::string& sql) {
    auto rs = db.OpenRecordset(sql);
    std::vector<Row> rows;
    while (!rs->Eof()) {
      Row row;
      for (std::int16_t i = 0; i < rs->Fields().Count(); ++i)
        row.push_back(rs->Fields()[i].Value());
      rows.push_back(std::move(row));
      rs->MoveNext();
    }
    rs->Close();
    return rows;
  }

  std::vector<std::string> Copies() const {
    std::vector<std::string> names;
    const fs::path folder = GenuineTemporaryFolder();
    // Before the first genuine file is opened the folder may not exist. That counts as no copies,
    // where directory_iterator would throw.
    if (!fs::exists(folder)) return names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().string());
    return names;
  }

  // A copy of a fixture in the test's folder, changed by `damage`.
  std::string Damaged(const std::string& fixture, const std::function<void(std::string&)>& damage) {
    std::string bytes = ReadFile(Fixture(fixture));
    damage(bytes);
    const std::string path = tmp_ / ("damaged-" + fixture);
    WriteFile(path, bytes);
    return path;
  }

  // Declared first and so destroyed last: the folder outlives the setting that names it and the
  // engine that works in it.
  TempDir tmp_;
  // Optional, so that SetUp can start the setting and TearDown can end it at a chosen point, after
  // the engine.
  std::optional<test_support::ScopedSetting> tmpdir_;
  std::unique_ptr<dao::DBEngine> engine_;
};

// The first row of Table1 that the fixtures' project documents, in each format that holds it.
TEST_F(GenuineFilesTest, Table1HoldsItsDocumentedRowInEveryFormat) {
  for (const char* file : {"testV2003.mdb", "testV1997.mdb", "testV2007.accdb"}) {
    SCOPED_TRACE(file);
    auto db = Open(Fixture(file));
    dao::Fields& fields = db->TableDefs()["Table1"].Fields();
    // Listed in column order, as the loop below compares by position: a column that moved fails
    // just as one whose type changed.
    const std::vector<std::pair<const char*, std::int16_t>> types{
        {"A", dao::dbText},    {"B", dao::dbText},     {"C", dao::dbByte},
        {"D", dao::dbInteger}, {"E", dao::dbLong},     {"F", dao::dbDouble},
        {"G", dao::dbDate},    {"H", dao::dbCurrency}, {"I", dao::dbBoolean}};
    // An assertion that stops the test, because the loop indexes `types` by the file's own field
    // count and would run past its end if the file had more.
    ASSERT_EQ(fields.Count(), static_cast<std::int16_t>(types.size()));
    for (std::int16_t i = 0; i < fields.Count(); ++i) {
      EXPECT_EQ(fields[i].Name(), types[static_cast<std::size_t>(i)].first);
      EXPECT_EQ(fields[i].Type(), types[static_cast<std::size_t>(i)].second) << fields[i].Name();
    }
    const auto rows = Rows(*db, "SELECT * FROM Table1 WHERE A = 'abcdefg'");
    ASSERT_EQ(rows.size(), 1u);
    // Currency counts in ten-thousandths, so 35000 stands for 3.5.
    const Row expected{Variant::Text("abcdefg"),
                       Variant::Text("hijklmnop"),
                       Variant::Byte(2),
                       Variant::Integer(222),
                       Variant::Long(333333333),
                       Variant::Double(444.555),
                       Variant::DateTime(Date::FromParts(1974, 9, 21)),
                       Variant::Money(Currency{35000}),
                       Variant::Boolean(true)};
    EXPECT_EQ(rows[0], expected);
    // The table has a second row, which the WHERE clause above leaves out. The count also shows
    // that COUNT(*) arrives as a Long.
    EXPECT_EQ(Rows(*db, "SELECT COUNT(*) FROM Table1")[0][0], Variant::Long(2));
    db->Close();
  }
}

// Every value the reader decodes from the fixtures is of the kind that its column's
// stand-in type reads as, so that an import stores each as it was decoded; between them
// the fixtures hold every kind but BigInt, which no Jet field holds, and Single, which no
// fixture has.
TEST_F(GenuineFilesTest, EveryDecodedValueIsOfTheKindOfItsStandInType) {
  // Gathered over all the files and checked once at the end, so a fixture taken from the list can
  // make a kind go missing there.
  std::set<Variant::Kind> seen;
  for (const char* file :
       {"testV1997.mdb", "testV2003.mdb", "testV2007.accdb", "test2V2000.mdb", "test2V2003.mdb",
        "fixedNumericTestV2003.mdb", "testUnicodeCompV2003.mdb", "overflowTestV2003.mdb"}) {
    // The reader is used directly, without the engine, so the values are seen as decoded, before
    // an import has stored them.
    mdb::GenuineReader reader(Fixture(file));
    for (const std::string& table : reader.TableNames()) {
      // Filled by the table callback and read by the row callback of the same ReadTable call, with
      // row[i] belonging to columns[i]. The pointers lead into the table description the reader
      // hands over, so they are not used once that call is done.
      std::vector<const mdb::GenuineColumn*> columns;
      reader.ReadTable(
          table,
          [&](const mdb::GenuineTable& t) {
            for (const mdb::GenuineColumn& c : t.columns) columns.push_back(&c);
          },
          [&](const std::vector<Variant>& row) {
            for (std::size_t i = 0; i < row.size(); ++i) {
              // A Null can stand in a column of any type, so it says nothing about the column's
              // kind and is not counted as seen.
              if (row[i].IsNull()) continue;
              const JetType type = StandInType(*columns[i]);
              EXPECT_EQ(row[i].kind(), type.Facts().kind)
                  << file << ": " << table << "." << columns[i]->name << " " << type.DdlName();
              seen.insert(row[i].kind());
            }
          });
    }
  }
  // Walks the kinds by number, so a kind added to Variant fails here until a fixture holds it or
  // it joins the exceptions below.
  for (std::size_t k = 1; k < Variant::kKindCount; ++k) {
    const auto kind = static_cast<Variant::Kind>(k);
    if (kind == Variant::Kind::kBigInt || kind == Variant::Kind::kSingle) continue;
    EXPECT_TRUE(seen.count(kind)) << vesk::FactsOf(kind).name;
  }
}

// The OLE value is 22,970 bytes over several pages and the memo 348 characters: both
// arrive whole, in Jet 4 files of both versions.
TEST_F(GenuineFilesTest, MemoAndOleValuesArriveWhole) {
  // The expected OLE bytes are kept in a file of their own, so the value is compared byte for byte
  // and not just by length.
  const std::string bin = ReadFile(Fixture("test2BinData.dat"));
  ASSERT_EQ(bin.size(), 22970u);
  for (const char* file : {"test2V2003.mdb", "test2V2000.mdb"}) {
    SCOPED_TRACE(file);
    auto db = Open(Fixture(file));
    const auto rows = Rows(*db,
                           "SELECT RESERVED_BINARY_DATA, PROJ_PROP_AUTHOR, PROJ_PROP_CATEGORY, "
                           "PROJ_NAME FROM MSP_PROJECTS");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0], Variant::Binary(Bytes(bin.begin(), bin.end())));
    // The kind is asserted first, because the two checks below read the value as text.
    ASSERT_EQ(rows[0][1].kind(), Variant::Kind::kText);
    EXPECT_EQ(rows[0][1].AsText().size(), 348u);
    EXPECT_EQ(rows[0][1].AsText().substr(0, 21), "Jon Iles this is a a ");
    EXPECT_TRUE(rows[0][2].IsNull()) << "a Null memo stays Null";
    EXPECT_EQ(rows[0][3], Variant::Text("Project1"));
    dao::Fields& fields = db->TableDefs()["MSP_PROJECTS"].Fields();
    EXPECT_EQ(fields["RESERVED_BINARY_DATA"].Type(), dao::dbLongBinary);
    EXPECT_EQ(fields["PROJ_PROP_AUTHOR"].Type(), dao::dbMemo);
    db->Close();
  }
}

// ORDER BY ID fixes which row each index means. The texts differ in what compression can do with
// them: the Finnish one lies wholly below U+0100, where one byte a character is enough, while the
// Cyrillic, Greek and Japanese ones need both bytes.
TEST_F(GenuineFilesTest, CompressedUnicodeTextReadsAsWritten) {
  auto db = Open(Fixture("testUnicodeCompV2003.mdb"));
  const auto rows = Rows(*db, "SELECT ID, Unicode FROM [Table] ORDER BY ID");
  ASSERT_EQ(rows.size(), 8u);
  EXPECT_EQ(rows[1][1], Variant::Text("ääkkösiä"));
  EXPECT_EQ(rows[2][1], Variant::Text("Мир"));
  EXPECT_EQ(rows[3][1], Variant::Text("\u03f0\u03b1\u1f76 \u03c4\u1f79\u03c4' \u1f10\u03b3\u1f7c "
                                      "\u039a\u1f7b\u03f0\u03bb\u03c9\u03c0\u03b1"));
  EXPECT_EQ(rows[4][1], Variant::Text("漢字仮名交じり文"));
  // Every character from U+0001 to U+00FF, control characters included, in order.
  std::string all;
  // Builds the expected text as UTF-8, one byte below U+0080 and two from there on. For U+00E4 the
  // lead byte is 0xC0 | 3 = 0xC3 and the next 0x80 | 0x24 = 0xA4. U+0000 is left out.
  for (char32_t c = 1; c <= 0xFF; ++c) {
    if (c < 0x80) {
      all += static_cast<char>(c);
    } else {
      all += static_cast<char>(0xC0 | (c >> 6));
      all += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  ASSERT_EQ(rows[7][1].kind(), Variant::Kind::kText);
  // A search and not an equality, so the field may hold more text around the run.
  EXPECT_NE(rows[7][1].AsText().find(all), std::string::npos);
  db->Close();
}

// The file's numeric columns are DECIMAL(18,0); each value arrives as a decimal, exactly.
TEST_F(GenuineFilesTest, DecimalsArriveExactWithTheirPrecisionAndScale) {
  auto db = Open(Fixture("fixedNumericTestV2003.mdb"));
  EXPECT_EQ(db->TableDefs()["test"].Fields()["col2"].Type(), dao::dbDecimal);
  const auto rows = Rows(*db, "SELECT * FROM test");
  ASSERT_EQ(rows.size(), 1u);
  // Precision 18 and scale 0 are those of the columns, so the expected values match them in type
  // as well as in number.
  const auto d = [](int v) { return Variant::Decimal(DecimalValue::Of(v, 18, 0)); };
  const Row expected{Variant::Text("some data"), d(1), d(0), d(0), d(4), d(-1), d(1)};
  EXPECT_EQ(rows[0], expected);
  db->Close();
}

TEST_F(GenuineFilesTest, KeysAutoNumbersAndGuidsKeepTheirKind) {
  auto db = Open(Fixture("testV2003.mdb"));
  EXPECT_EQ(db->TableDefs()["Table3"].Fields()["a"].Type(), dao::dbLong);
  EXPECT_EQ(db->TableDefs()["Table4"].Fields()["data"].Type(), dao::dbGUID);
  db->Close();

  // A stand-in copy keeps the primary key: Table1's key is A.
  const std::string copy = tmp_ / "copy.mdb";
  // The import is handed a path where an empty file already stands, and fills it.
  WriteFile(copy, "");
  ImportGenuineIsolated(Fixture("testV2003.mdb"), "testV2003.mdb", copy);
  auto standin = Open(copy);
  try {
    // The imported Table1 already holds 'abcdefg', so this insert can fail only if A is still a
    // unique key. Error 3022 is the one for duplicate keys.
    standin->Execute("INSERT INTO Table1 (A) VALUES ('abcdefg')");
    ADD_FAILURE() << "the primary key was lost";
  } catch (const Error& e) {
    EXPECT_EQ(e.Number(), 3022) << e.what();
  }
  // Only b is given, so the insert has to succeed without a value for a. The count of 1 also shows
  // that the copy's Table3 began empty.
  standin->Execute("INSERT INTO Table3 (b) VALUES ('numbered')");
  EXPECT_EQ(Rows(*standin, "SELECT COUNT(*) FROM Table3")[0][0], Variant::Long(1));
  standin->Close();
}

TEST_F(GenuineFilesTest, TheDatabasePasswordIsCheckedExactly) {
  const std::string path = Fixture("password.mdb");
  Open(path, "ucanaccess")->Close();
  // Nothing at all, the wrong case, one character too many and one too few: a check that folded
  // case, trimmed spaces or compared only a prefix would let one of them in.
  for (const char* wrong : {"", "UCANACCESS", "ucanaccess ", "ucanacces"}) {
    try {
      Open(path, wrong);
      ADD_FAILURE() << "opened with '" << wrong << "'";
    } catch (const Error& e) {
      EXPECT_EQ(e.Number(), 3031);
      EXPECT_EQ(e.Description(), "Not a valid password for '" + path + "'.");
      // The message names the file but must not give away the password.
      EXPECT_EQ(e.Description().find("ucanaccess"), std::string::npos);
    }
  }
  // A file without a password opens with any.
  Open(Fixture("testV1997.mdb"), "anything")->Close();
  Open(Fixture("testV2003.mdb"), "anything")->Close();
  // Covers the refused opens as well as those that were closed: neither kind may leave a copy.
  EXPECT_TRUE(Copies().empty());
}

TEST_F(GenuineFilesTest, DamagedTruncatedAndEncryptedFilesAreRefusedWithOneMessage) {
  struct Case {
    const char* what;
    std::string path;
    std::string password;
  };
  const std::vector<Case> cases{
      {"truncated to its header page", Damaged("testV1997.mdb", [](auto& b) { b.resize(2048); }),
       ""},
      {"truncated in the middle", Damaged("testV2003.mdb", [](auto& b) { b.resize(20000); }), ""},
      {"catalogue page flipped", Damaged("testV2003.mdb", [](auto& b) { b[2 * 4096] ^= 0x01; }),
       ""},
      {"catalogue page zeroed",
       Damaged("testV1997.mdb", [](auto& b) { std::fill_n(b.begin() + 2 * 2048, 2048, '\0'); }),
       ""},
      {"encrypted ACCDB", Fixture("db2007-enc.accdb"), ""},
      // Its published password: an ACCDB's password encrypts it, it is no header check.
      {"encrypted ACCDB with its password", Fixture("db2007-enc.accdb"), "Test123"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Read before the open and compared after it, so a refusal is also shown to leave the file as
    // it was.
    const std::string before = ReadFile(c.path);
    try {
      Open(c.path, c.password);
      ADD_FAILURE() << "opened";
    } catch (const Error& e) {
      EXPECT_EQ(e.Number(), 3343) << e.what();
      EXPECT_NE(e.Description().find(c.path), std::string::npos) << e.Description();
      EXPECT_EQ(e.Description().find('\n'), std::string::npos) << e.Description();
    }
    EXPECT_EQ(ReadFile(c.path), before);
  }
  // The refusal has the same reason with and without the password, and its text does not speak of
  // one, as no password would help here.
  for (const char* password : {"", "Test123"}) {
    try {
      Open(Fixture("db2007-enc.accdb"), password);
      ADD_FAILURE() << "opened";
    } catch (const Error& e) {
      EXPECT_NE(e.Description().find("an encrypted ACCDB cannot be read"), std::string::npos)
          << e.Description();
      EXPECT_EQ(e.Description().find("password"), std::string::npos) << e.Description();
    }
  }
  EXPECT_TRUE(Copies().empty()) << "a failed open leaves no copy behind";
}

// The copy exists only between Open and Close, so its name, its folder's mode and its lock are
// checked while the database is open, and its absence after Close.
TEST_F(GenuineFilesTest, TheCopyIsPrivateLockedAndGoneAtClose) {
  const std::string path = Fixture("testV2003.mdb");
  const std::string before = ReadFile(path);
  auto db = Open(path);
  const auto copies = Copies();
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(fs::path(copies[0]).filename().string()[0], '.') << "hidden";
  struct stat st {};
  ASSERT_EQ(stat(GenuineTemporaryFolder().c_str(), &st), 0);
  // 077 picks out the permission bits of group and others. A folder of mode 0700 gives 0, while
  // 0750 would give 050 and fail.
  EXPECT_EQ(st.st_mode & 077, 0u) << "the folder is the user's alone";
  const int fd = open(copies[0].c_str(), O_RDONLY);
  // An flock lock belongs to one opening of a file, so this second opening conflicts with the
  // engine's even within one process. LOCK_NB makes the call fail at once where it would otherwise
  // wait.
  EXPECT_NE(flock(fd, LOCK_EX | LOCK_NB), 0) << "the copy is locked while in use";
  close(fd);
  // The genuine database is read-only, whatever the statement.
  try {
    db->Execute("DELETE * FROM Table1");
    ADD_FAILURE() << "a statement changed a genuine database";
  } catch (const Error& e) {
    // 3027 is the error for a read-only database, and its message names the genuine file, not the
    // temporary copy.
    EXPECT_EQ(e.Number(), 3027);
    EXPECT_NE(e.Description().find(path), std::string::npos) << e.Description();
  }
  db->Close();
  EXPECT_TRUE(Copies().empty());
  EXPECT_EQ(ReadFile(path), before);
}

TEST_F(GenuineFilesTest, CopiesThatAKilledRunLeftAreRemovedByTheNextOpen) {
  Open(Fixture("testV1997.mdb"))->Close();  // makes the folder
  const std::string folder = GenuineTemporaryFolder();
  // Three leftovers that differ in age and lock: `left` is old and unlocked, `held` old but
  // locked, `young` new and unlocked. Only the first may go, so neither age nor a free lock is
  // enough by itself.
  const std::string left = folder + "/.import.mdb.genuine-killed";
  const std::string held = folder + "/.import.mdb.genuine-held01";
  const std::string young = folder + "/.import.mdb.genuine-young1";
  for (const auto& f : {left, held, young}) WriteFile(f, "x");
  // The first entry is the access time, left as it is. The second is the modification time, set to
  // 1000 seconds after the epoch, so the file looks very old.
  const timespec old_times[2] = {{0, UTIME_OMIT}, {1000, 0}};
  utimensat(AT_FDCWD, left.c_str(), old_times, 0);
  utimensat(AT_FDCWD, held.c_str(), old_times, 0);
  // The lock lasts as long as this descriptor, so it stays open until the checks are done. A
  // shared lock is enough to make another's request for an exclusive one fail.
  const int fd = open(held.c_str(), O_RDONLY);
  ASSERT_EQ(flock(fd, LOCK_SH), 0);  // another run still uses it

  // Opening a genuine file does the clean-up, so the results are checked while this database is
  // still open.
  auto db = Open(Fixture("testV1997.mdb"));
  EXPECT_FALSE(test_support::Exists(left));
  EXPECT_TRUE(test_support::Exists(held));
  EXPECT_TRUE(test_support::Exists(young)) << "one just made may not be locked yet";
  db->Close();
  close(fd);
}

// Jet 3 keeps text in the code page of the machine that wrote it: a value re-encoded in
// GBK reads as written with VESK_JET3_CODEPAGE=936, and as Windows-1252 without it.
TEST_F(GenuineFilesTest, Jet3TextReadsInTheCodePageTheSettingNames) {
  const std::string path = Damaged("testV1997.mdb", [](std::string& b) {
    // Jet 3 stores this text one byte a character, so a plain search finds it. The replacement has
    // the same seven bytes, three letters and two GBK pairs, so no offset or length in the row has
    // to change.
    const std::size_t at = b.find("abcdefg");
    ASSERT_NE(at, std::string::npos);
    b.replace(at, 7, "abc\xB1\xE0\xC2\xEB");  // "abc编码" in GBK, as long
  });
  // Opens the file afresh on each call, so each reads it under the code page set at that moment.
  // The pattern uses only ASCII letters, which are the same bytes in both code pages, so it finds
  // the row either way. Any row count but one gives Null, which then fails the comparison.
  const auto value = [&] {
    auto db = Open(path);
    const auto rows = Rows(*db, "SELECT A FROM Table1 WHERE A LIKE 'abc*'");
    db->Close();
    return rows.size() == 1 ? rows[0][0] : Variant::Null();
  };
  // Without the setting each of the last four bytes is a character of its own; with 936 the same
  // four make two Chinese characters.
  EXPECT_EQ(value(), Variant::Text("abc\u00b1\u00e0\u00c2\u00eb"));
  {
    test_support::ScopedSetting code_page("VESK_JET3_CODEPAGE", "936");
    EXPECT_EQ(value(), Variant::Text("abc编码"));
  }
  {
    test_support::ScopedSetting code_page("VESK_JET3_CODEPAGE", "no-such-code-page");
    try {
      value();
      ADD_FAILURE() << "opened";
    } catch (const Error& e) {
      // An unknown code page is reported as a bad argument, 3001, and not as a damaged file, 3343.
      EXPECT_EQ(e.Number(), 3001) << e.what();
    }
  }
}

// A genuine backup writes into a live stand-in file through an IN clause, as the Jet
// copy-back does.
TEST_F(GenuineFilesTest, AnInClauseWritesFromAGenuineBackupIntoAStandInFile) {
  const std::string live = tmp_ / "live.mdb";
  CreateDatabase(live, "");
  auto live_db = Open(live);
  live_db->Execute("CREATE TABLE Table1 (A TEXT(50), G DATETIME, H CURRENCY)");
  auto backup = Open(Fixture("testV2003.mdb"));
  // The statement runs on the genuine database, which is read-only, but its target is the file in
  // the IN clause. The limit therefore applies to writing into the genuine file and not to reading
  // from it for another.
  backup->Execute("INSERT INTO Table1 IN '" + live + "' SELECT A, G, H FROM Table1");
  // Read through the connection that was open before the insert, so rows written by way of the
  // backup's connection must show up there. The descending order puts 'abcdefg' first.
  const auto rows = Rows(*live_db, "SELECT A, G, H FROM Table1 ORDER BY A DESC");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], (Row{Variant::Text("abcdefg"), Variant::DateTime(Date::FromParts(1974, 9, 21)),
                          Variant::Money(Currency{35000})}));
  backup->Close();
  live_db->Close();
}

}  // namespace
}  // namespace vesk::jet
