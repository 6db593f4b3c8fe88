// Genuine files damaged in the ways MDB Tools' libmdb reads past without failing: a row's
// variable-column count or a row offset flipped, a page of a table or of the catalogue
// zeroed. Each is made at test time from a genuine fixture (tests/data/genuine-jet, with
// its NOTICE), and each must be refused whole (3343, "damaged"), never imported in part.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dataaccess/dao.h"
#include "dataaccess/jet/engine.h"
#include "dataaccess/jet/genuine_open.h"
#include "platform/error.h"
#include "tests/support/scoped_setting.h"
#include "tests/support/test_support.h"

namespace vesk::jet {
namespace {

using test_support::ReadFile;
using test_support::TempDir;
using test_support::WriteFile;
namespace fs = std::filesystem;

std::string Fixture(const std::string& name) { return std::string(VESK_GENUINE_DATA) + "/" + name; }

// The page layout of a genuine file, as much as the mutations need.
struct Layout {
  std::size_t page_size;
  std::size_t row_count_offset;  // on a data page
  bool jet3;
};

Layout LayoutOf(const std::string& bytes) {
  return bytes[0x14] == 0 ? Layout{2048, 8, true} : Layout{4096, 12, false};
}

unsigned Le16(const std::string& b, std::size_t at) {
  return static_cast<unsigned char>(b[at]) |
         (static_cast<unsigned>(static_cast<unsigned char>(b[at + 1])) << 8);
}

std::uint32_t Le32(const std::string& b, std::size_t at) {
  return Le16(b, at) | (std::uint32_t{Le16(b, at + 2)} << 16);
}

// The first data page (type 1) of the table whose definition is on page `tdef`.
std::size_t DataPageOf(const std::string& b, const Layout& l, std::uint32_t tdef) {
  for (std::size_t page = 1; (page + 1) * l.page_size <= b.size(); ++page) {
    const std::size_t at = page * l.page_size;
    if (b[at] == 1 && Le32(b, at + 4) == tdef) return page;
  }
  ADD_FAILURE() << "no data page of the table at page " << tdef;
  return 0;
}

// The page that holds `text` (a value of the table to damage).
std::size_t PageHolding(const std::string& b, const Layout& l, const std::string& text) {
  const std::size_t at = b.find(text);
  EXPECT_NE(at, std::string::npos) << text;
  return at / l.page_size;
}

// Where row `row` of the data page `page` lies: its first byte and the byte after it.
std::pair<std::size_t, std::size_t> RowExtent(const std::string& b, const Layout& l,
                                              std::size_t page, unsigned row) {
  const std::size_t at = page * l.page_size;
  const std::size_t start = Le16(b, at + l.row_count_offset + 2 + 2 * row) & 0x1FFF;
  const std::size_t end =
      row == 0 ? l.page_size : Le16(b, at + l.row_count_offset + 2 * row) & 0x1FFF;
  return {at + start, at + end};
}

// The byte of a row that counts its variable columns (Jet 4: the low byte of two).
std::size_t VariableCountAt(const std::string& b, const Layout& l, std::size_t page, unsigned row) {
  const auto [start, end] = RowExtent(b, l, page, row);
  const unsigned columns = l.jet3 ? static_cast<unsigned char>(b[start]) : Le16(b, start);
  const std::size_t bitmask = (columns + 7) / 8;
  return end - bitmask - (l.jet3 ? 1 : 2);
}

class DamagedPagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tmpdir_.emplace("TMPDIR", tmp_.path().string());
    engine_ = CreateEngine();
  }
  void TearDown() override {
    engine_.reset();
    tmpdir_.reset();
  }

  std::string Damaged(const std::string& fixture,
                      const std::function<void(std::string&, const Layout&)>& damage) {
    std::string bytes = ReadFile(Fixture(fixture));
    damage(bytes, LayoutOf(bytes));
    const std::string path = tmp_ / ("damaged-" + std::to_string(++made_) + "-" + fixture);
    WriteFile(path, bytes);
    return path;
  }

  TempDir tmp_;
  std::optional<test_support::ScopedSetting> tmpdir_;
  std::unique_ptr<dao::DBEngine> engine_;
  int made_ = 0;
};

TEST_F(DamagedPagesTest, AFileWhoseRowsOrTablesLibmdbWouldLoseIsRefusedWhole) {
  struct Case {
    const char* what;
    std::string path;
    const char* named;  // what the message names, besides the file
  };
  // Table1 of testV2003.mdb and testV1997.mdb holds the row 'abcdefg'; the catalogue
  // (MSysObjects) is the table defined on page 2.
  const auto flip_variable_count = [](const std::string& text, unsigned char bit) {
    return [text, bit](std::string& b, const Layout& l) {
      b[VariableCountAt(b, l, PageHolding(b, l, text), 0)] ^= static_cast<char>(bit);
    };
  };
  const auto flip_row_offset = [](const std::string& text, unsigned row, unsigned char bit) {
    return [text, row, bit](std::string& b, const Layout& l) {
      const std::size_t page = PageHolding(b, l, text);
      b[page * l.page_size + l.row_count_offset + 2 + 2 * row] ^= static_cast<char>(bit);
    };
  };
  // The row offset's flags (its high byte): a row its table still counts, marked deleted.
  const auto mark_deleted = [](std::string& b, const Layout& l) {
    const std::size_t page = PageHolding(b, l, "abcdefg");
    b[page * l.page_size + l.row_count_offset + 3] |= static_cast<char>(0xC0);
  };
  const auto zero_page = [](std::function<std::size_t(const std::string&, const Layout&)> which) {
    return [which](std::string& b, const Layout& l) {
      std::fill_n(b.begin() + static_cast<std::ptrdiff_t>(which(b, l) * l.page_size), l.page_size,
                  '\0');
    };
  };
  const auto catalogue_page = [](const std::string& b, const Layout& l) {
    return DataPageOf(b, l, 2);
  };
  const auto table1_page = [](const std::string& b, const Layout& l) {
    return PageHolding(b, l, "abcdefg");
  };
  const std::vector<Case> cases{
      {"Jet 4: a row's variable-column count one more",
       Damaged("testV2003.mdb", flip_variable_count("abcdefg", 0x01)), "Table1"},
      {"Jet 4: a row's variable-column count far more",
       Damaged("testV2003.mdb", flip_variable_count("abcdefg", 0x40)), "Table1"},
      {"Jet 3: a row's variable-column count flipped",
       Damaged("testV1997.mdb", flip_variable_count("abcdefg", 0x02)), "Table1"},
      {"Jet 4: a row offset flipped", Damaged("testV2003.mdb", flip_row_offset("abcdefg", 0, 0x08)),
       "Table1"},
      {"Jet 4: the second row offset flipped",
       Damaged("testV2003.mdb", flip_row_offset("abcdefg", 1, 0x20)), "Table1"},
      {"Jet 3: a row offset flipped", Damaged("testV1997.mdb", flip_row_offset("abcdefg", 0, 0x04)),
       "Table1"},
      {"Jet 4: a row marked deleted", Damaged("testV2003.mdb", mark_deleted), "Table1"},
      {"Jet 4: a data page of a table zeroed", Damaged("testV2003.mdb", zero_page(table1_page)),
       "Table1"},
      {"Jet 4: a catalogue page zeroed", Damaged("testV2003.mdb", zero_page(catalogue_page)),
       "catalogue"},
      {"Jet 3: a catalogue page zeroed", Damaged("testV1997.mdb", zero_page(catalogue_page)),
       "catalogue"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      engine_->OpenDatabase(c.path, "uid=Admin;pwd=")->Close();
      ADD_FAILURE() << "opened";
    } catch (const Error& e) {
      EXPECT_EQ(e.Number(), 3343) << e.what();
      EXPECT_NE(e.Description().find("'" + c.path + "'"), std::string::npos) << e.Description();
      EXPECT_NE(e.Description().find("damaged"), std::string::npos) << e.Description();
      EXPECT_NE(e.Description().find(c.named), std::string::npos) << e.Description();
      EXPECT_EQ(e.Description().find('\n'), std::string::npos) << e.Description();
    }
  }
  // Nothing of a refused file stays behind.
  const fs::path folder = GenuineTemporaryFolder();
  EXPECT_TRUE(!fs::exists(folder) || fs::is_empty(folder));
}

}  // namespace
}  // namespace vesk::jet
