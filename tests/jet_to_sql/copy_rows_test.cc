/*
 * Runs the two row copiers on in-memory fakes, with no database. A Source holds typed fields and
 * rows; a Target holds column names and collects the saved rows with just the columns that were
 * assigned, so a Null can be told from a column never touched. CopyRowsByTargetColumns passes over
 * names the two sides do not share, while CopyRowsBySourceFields fails on a source field without a
 * target column. The field type lookup is tested first.
 */
#include "routes/jet_to_sql/copy_rows.h"

#include <gtest/gtest.h>

#include "platform/error.h"
#include "routes/jet_to_sql/get_db_field_type.h"
#include "tests/jet_to_sql/fake_recordsets.h"

namespace vesk::routes {
namespace {

using fakes::SavedRow;
using fakes::Source;
using fakes::Target;

TEST(GetDBFieldTypeTest, GivesTheTypeOrZeroAndNeverThrows) {
  Source source({{"hired", dao::dbDate}, {"Name", dao::dbText}}, {});
  EXPECT_EQ(GetDBFieldType(source, "hired"), dao::dbDate);
  // The collection's own lookup decides about letter case; DAO's ignores it.
  EXPECT_EQ(GetDBFieldType(source, "name"), dao::dbText);
  // 0 means that there is no such field, and an empty name gets the same answer.
  EXPECT_EQ(GetDBFieldType(source, "missing"), 0);
  EXPECT_EQ(GetDBFieldType(source, ""), 0);
}

TEST(CopyRowsByTargetColumnsTest, DatesGoAsTheirDayAndOnlyValidDatesGo) {
  struct Case {
    const char* name;
    Variant value;
    std::optional<Variant> assigned;  // nullopt: the column is left unassigned
  };
  // 1899-12-30 is day zero of OLE dates, and one second before midnight must not round up to the
  // 31st. The last two cases lie one day outside the years 100 to 9999 and are left unassigned,
  // like Null.
  const Case cases[] = {
      {"afternoon", Variant::DateTime(Date::FromParts(2009, 7, 14, 16, 30)),
       Variant::Text("2009-07-14")},
      {"midnight", Variant::DateTime(Date::FromParts(2010, 1, 3)), Variant::Text("2010-01-03")},
      {"last second of a day", Variant::DateTime(Date::FromParts(1899, 12, 30, 23, 59, 59)),
       Variant::Text("1899-12-30")},
      {"null", Variant::Null(), std::nullopt},
      {"before the year 100", Variant::DateTime(Date::FromParts(99, 12, 31)), std::nullopt},
      {"after the year 9999", Variant::DateTime(Date::FromParts(10000, 1, 1)), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Source source({{"id", dao::dbLong}, {"hired", dao::dbDate}}, {{Variant::Long(1), c.value}});
    Target target({"id", "hired"});
    CopyRowsByTargetColumns(source, target);
    // An ASSERT, because saved[0] below needs a row to exist.
    ASSERT_EQ(target.saved.size(), 1u);
    const SavedRow& row = target.saved[0];
    EXPECT_EQ(row.at("id"), Variant::Long(1)) << "the other columns are still filled";
    if (c.assigned) {
      ASSERT_TRUE(row.contains("hired"));
      EXPECT_EQ(row.at("hired"), *c.assigned);
    } else {
      EXPECT_FALSE(row.contains("hired"));
    }
  }
}

TEST(CopyRowsByTargetColumnsTest, OtherValuesPassUnchangedAndUnsharedNamesAreSkipped) {
  const std::vector<Variant> values = {
      Variant::Text("Ann"),   Variant::Double(2.5),          Variant::Money({12345678}),
      Variant::Boolean(true), Variant::Binary({0, 255, 16}), Variant::Text("only in Jet"),
      Variant::Null(),
  };
  Source source({{"name", dao::dbText},
                 {"rate", dao::dbDouble},
                 {"salary", dao::dbCurrency},
                 {"active", dao::dbBoolean},
                 {"photo", dao::dbLongBinary},
                 {"jet_only", dao::dbText},
                 {"notes", dao::dbMemo}},
                {values, values});
  Target target({"sql_only", "Name", "rate", "salary", "active", "photo", "notes"});
  CopyRowsByTargetColumns(source, target);
  ASSERT_EQ(target.saved.size(), 2u);
  // values follows the order of the source fields, so index 5, jet_only, is the one left out. The
  // Null in notes is assigned as Null, whereas a Null date leaves its column unassigned.
  const SavedRow expected = {{"Name", values[0]},   {"rate", values[1]},  {"salary", values[2]},
                             {"active", values[3]}, {"photo", values[4]}, {"notes", values[6]}};
  EXPECT_EQ(target.saved[0], expected);
  EXPECT_EQ(target.saved[1], expected);
}

TEST(CopyRowsBySourceFieldsTest, EveryFieldGoesToItsNamesakeAndNothingElse) {
  Source source({{"id", dao::dbLong}, {"caption", dao::dbText}, {"when", dao::dbDate}},
                {{Variant::Long(1), Variant::Text("a"),
                  Variant::DateTime(Date::FromParts(2009, 7, 14, 16, 30))},
                 {Variant::Long(2), Variant::Null(), Variant::Null()}});
  // ID differs from id in case only and still counts as its namesake.
  Target target({"ID", "caption", "when", "note"});
  CopyRowsBySourceFields(source, target);
  // Values go as they are, dates with their time; an unassigned column is left out.
  const std::vector<SavedRow> expected = {
      {{"ID", Variant::Long(1)},
       {"caption", Variant::Text("a")},
       {"when", Variant::DateTime(Date::FromParts(2009, 7, 14, 16, 30))}},
      {{"ID", Variant::Long(2)}, {"caption", Variant::Null()}, {"when", Variant::Null()}},
  };
  EXPECT_EQ(target.saved, expected);
}

TEST(CopyRowsBySourceFieldsTest, AFieldTheTargetLacksFailsAtTheFirstRow) {
  Source source({{"id", dao::dbLong}, {"colour", dao::dbText}},
                {{Variant::Long(1), Variant::Text("red")}});
  Target target({"id"});
  EXPECT_THROW(CopyRowsBySourceFields(source, target), Error);
  // id has a namesake, yet no row is saved with it alone.
  EXPECT_TRUE(target.saved.empty());
}

TEST(CopyRowsTest, AnEmptySourceAddsNoRow) {
  Source empty({{"id", dao::dbLong}}, {});
  // One target serves both copiers, so a row added by either would show.
  Target target({"id"});
  CopyRowsBySourceFields(empty, target);
  CopyRowsByTargetColumns(empty, target);
  EXPECT_TRUE(target.saved.empty());
}

}  // namespace
}  // namespace vesk::routes
