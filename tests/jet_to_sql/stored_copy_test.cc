// The row copy's direct path, ado::Field::SetValueFrom from a Jet stand-in field into the
// SQL Server stand-in, against what it stands for, SetValue(field.Value()): for each pair
// of types, the same rows stored in the same form and the same errors, row by row.
//
// The Jet rows are written with SQLite itself, past the engine's checks, so that a table
// can also hold what a file changed behind the engine's back holds: another storage class
// (as far as the column's affinity keeps it), a number out of its type's range, a date
// text in another form. Each path fills a database of its own, so that the messages,
// which name the table, compare as they are.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cfloat>
#include <memory>
#include <string>
#include <vector>

#include "dataaccess/dao_wrapper.h"
#include "dataaccess/jet/engine.h"
#include "platform/error.h"
#include "tests/sqlserver/instance_fixture.h"

namespace vesk::routes {
namespace {

using Lines = std::vector<std::string>;

// A value as the Jet stand-in stores it, a SQLite literal, and whether the direct path
// takes it as it is (true) or hands it to the Variant path (false).
struct Stored {
  std::string literal;
  bool direct;
};

struct PairCase {
  std::string jet;     // Jet DDL
  std::string server;  // T-SQL
  std::vector<Stored> values;
};

constexpr bool kDirect = true;
constexpr bool kVariant = false;

std::string Repeat(const std::string& piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

std::vector<PairCase> Cases() {
  const std::string ten = "0123456789";
  const std::string accents = Repeat("\xC3\xA9", 10);  // ten two-byte characters
  const std::string chinese = Repeat("\xE4\xB8\xAD", 5);
  return {
      {"TEXT(20)",
       "nvarchar(10)",
       {{"NULL", kDirect},
        {"''", kDirect},
        {Quoted(ten), kDirect},
        {Quoted(ten + "x"), kVariant},  // 8152, truncated
        {Quoted(accents), kDirect},
        {Quoted(accents + "\xC3\xA9"), kVariant},
        {Quoted(chinese), kDirect},
        {"X'4142'", kVariant}}},  // a blob in a text field
      {"MEMO",
       "nvarchar(max)",
       {{Quoted(Repeat("memo ", 2000)), kDirect}, {"''", kDirect}, {"NULL", kDirect}}},
      {"MEMO", "ntext", {{Quoted(Repeat(chinese, 100)), kDirect}, {"NULL", kDirect}}},
      // One slot takes values of every class in turn, whichever path the one before took.
      {"MEMO",
       "nvarchar(6)",
       {{"'abcdef'", kDirect},
        {"NULL", kDirect},
        {"'x'", kDirect},
        {"X'3137'", kVariant},
        {"''", kDirect},
        {Quoted("\xC3\xA9\xC3\xA9"), kDirect},
        {"NULL", kDirect},
        {"'abcdefg'", kVariant}}},
      {"TEXT(50)", "varchar(50)", {{"'it''s'", kDirect}, {"'line\nbreak'", kDirect}}},
      // Pairs the server converts with a choice of its own stay on the Variant path.
      {"TEXT(10)", "nchar(4)", {{"'ab'", kVariant}, {"'abcde'", kVariant}}},
      {"TEXT(10)", "int", {{"'42'", kVariant}, {"' 7 '", kVariant}, {"'x'", kVariant}}},
      {"TEXT(40)",
       "uniqueidentifier",
       {{"'{6F9619FF-8B86-D011-B42D-00C04FC964FF}'", kVariant}, {"'nope'", kVariant}}},
      {"LONG",
       "int",
       {{"NULL", kDirect},
        {"-2147483648", kDirect},
        {"2147483647", kDirect},
        {"2147483648", kVariant},  // beyond a Long
        {"'twelve'", kVariant},
        {"1.5", kVariant}}},
      {"LONG",
       "smallint",
       {{"-32768", kDirect}, {"32767", kDirect}, {"32768", kVariant}, {"-32769", kVariant}}},
      {"LONG", "tinyint", {{"0", kDirect}, {"255", kDirect}, {"256", kVariant}, {"-1", kVariant}}},
      {"LONG", "bigint", {{"-2147483648", kDirect}, {"2147483647", kDirect}}},
      {"LONG", "bit", {{"0", kDirect}, {"-5", kDirect}, {"NULL", kDirect}}},
      {"LONG", "money", {{"7", kVariant}}},
      {"LONG", "int NOT NULL", {{"1", kDirect}, {"NULL", kDirect}}},  // 515 at Update
      {"LONG", "timestamp", {{"1", kVariant}, {"NULL", kVariant}}},
      {"INTEGER", "smallint", {{"-32768", kDirect}, {"32767", kDirect}, {"40000", kVariant}}},
      {"INTEGER", "tinyint", {{"255", kDirect}, {"300", kVariant}}},
      {"BYTE", "tinyint", {{"0", kDirect}, {"255", kDirect}, {"256", kVariant}}},
      {"BYTE", "int", {{"255", kDirect}, {"-1", kVariant}}},
      {"YESNO",
       "bit",
       {{"0", kDirect}, {"1", kDirect}, {"NULL", kDirect}, {"2", kDirect}, {"'yes'", kVariant}}},
      {"YESNO", "int", {{"1", kVariant}, {"0", kVariant}}},
      {"CURRENCY",
       "money",
       {{"9223372036854775807", kDirect},
        {"-9223372036854775808", kDirect},
        {"-1", kDirect},
        {"NULL", kDirect},
        {"12.5", kVariant}}},
      {"CURRENCY",
       "smallmoney",
       {{"2147483647", kDirect},
        {"-2147483648", kDirect},
        {"2147483648", kVariant},
        {"-2147483649", kVariant}}},
      {"CURRENCY", "decimal(10,2)", {{"123456", kVariant}}},
      {"DOUBLE",
       "float",
       {{"0.1", kDirect},
        {"-1e300", kDirect},
        {"1.7976931348623157e308", kDirect},
        {"4.9e-324", kDirect},
        {"9e999", kVariant},  // infinity
        {"NULL", kDirect},
        {"'x'", kVariant},
        {"X'00'", kVariant}}},
      {"DOUBLE",
       "real",
       {{"0.1", kDirect},
        {"3.4028234663852886e38", kDirect},
        {"3.5e38", kVariant},
        {"-3.5e38", kVariant},
        {"1e-50", kDirect}}},
      {"SINGLE", "real", {{"0.100000001490116119384765625", kDirect}, {"-1.5", kDirect}}},
      {"SINGLE",
       "float",
       {{"0.100000001490116119384765625", kDirect},
        {"3.4028234663852886e38", kDirect},
        {"0.1", kDirect},  // not a float as stored: rounded as the Jet engine reads it
        {"1e39", kVariant}}},
      {"DATETIME",
       "datetime",
       {{"'2009-07-14 16:30:00'", kDirect},
        {"'1753-01-01 00:00:00'", kDirect},
        {"'9999-12-31 23:59:59'", kDirect},
        {"'1752-12-31 23:59:59'", kVariant},  // before the server's first day
        {"'0100-01-01 00:00:00'", kVariant},
        {"'2000-02-29 12:00:00'", kDirect},
        {"'1900-02-29 12:00:00'", kVariant},  // no such day
        {"'2009-07-14T16:30:00'", kVariant},  // read by Jet, written again by the server
        {"'2009-07-14 16:30'", kVariant},
        {"'2009-07-14'", kVariant},
        {"'2009-13-01 00:00:00'", kVariant},
        {"'2009-07-14 24:00:00'", kVariant},
        {"40000", kVariant},
        {"NULL", kDirect}}},
      {"DATETIME", "smalldatetime", {{"'2009-07-14 16:30:40'", kVariant}}},
      {"DATETIME", "date", {{"'2009-07-14 16:30:40'", kVariant}}},
      {"DATETIME", "nvarchar(30)", {{"'2009-07-14 16:30:40'", kVariant}}},
      {"LONGBINARY",
       "varbinary(max)",
       {{"X''", kDirect}, {"X'00FF'", kDirect}, {"zeroblob(70000)", kDirect}, {"NULL", kDirect}}},
      {"LONGBINARY", "image", {{"X'0102'", kDirect}, {"'text'", kVariant}}},
      {"BINARY(8)",
       "varbinary(4)",
       {{"X'01020304'", kDirect}, {"X'0102030405'", kVariant}, {"X''", kDirect}}},
      {"BINARY(4)", "binary(4)", {{"X'01'", kVariant}}},
      {"GUID",
       "nvarchar(38)",
       {{"'{6F9619FF-8B86-D011-B42D-00C04FC964FF}'", kDirect}, {"NULL", kDirect}}},
      {"GUID", "uniqueidentifier", {{"'{6F9619FF-8B86-D011-B42D-00C04FC964FF}'", kVariant}}},
      {"DECIMAL(12,4)", "decimal(12,4)", {{"'12.3400'", kVariant}, {"NULL", kVariant}}},
  };
}

// A Jet field that counts the reads of its Value(); its stored value goes through.
class CountingField : public dao::FieldWrapper {
 public:
  using FieldWrapper::FieldWrapper;
  Variant Value() const override {
    ++reads;
    return FieldWrapper::Value();
  }
  mutable int reads = 0;
};

void Exec(sqlite3* db, const std::string& sql) {
  char* message = nullptr;
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
  const std::string text = message == nullptr ? "" : message;
  sqlite3_free(message);
  ASSERT_EQ(rc, SQLITE_OK) << sql << ": " << text;
}

// The rows of a query as "a|b|c" lines, each value as SQLite's quote() gives it.
Lines Dump(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  Lines lines;
  EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* stmt = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK) << sql;
  while (stmt != nullptr && sqlite3_step(stmt) == SQLITE_ROW) {
    std::string line;
    for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
      if (c > 0) line += "|";
      line += reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
    }
    lines.push_back(line);
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return lines;
}

class StoredCopyTest : public sqlserver::testing::InstanceTest {
 protected:
  void SetUp() override {
    for (const char* name : {"Direct", "Variant"}) {
      CreateDatabase(name);
      connections_.push_back(OpenConnection(std::string("Provider=MSOLEDBSQL;Server=.\\QUIRNA;") +
                                            "Database=" + name + ";Trusted_Connection=Yes;"));
    }
  }

  // One Jet file with a table tK (id, v) for each case K, holding its values in their
  // order, ids from 1; each server database with its tK (id, v) as well, empty.
  std::string MakeTables(const std::vector<PairCase>& cases) {
    const std::string path = Path("source.mdb");
    jet::CreateDatabase(path, "");
    std::string server_tables;
    {
      auto db = jet::CreateEngine()->OpenDatabase(path, "uid=Admin;pwd=");
      for (std::size_t k = 0; k < cases.size(); ++k) {
        const std::string table = "t" + std::to_string(k);
        db->Execute("CREATE TABLE " + table + " (id LONG, v " + cases[k].jet + ")");
        server_tables += "CREATE TABLE " + table + " (id int, v " + cases[k].server + ");";
      }
      db->Close();
    }
    for (auto& connection : connections_) connection->Execute(server_tables);
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    Exec(db, "PRAGMA ignore_check_constraints = ON; BEGIN");
    for (std::size_t k = 0; k < cases.size(); ++k) {
      for (std::size_t i = 0; i < cases[k].values.size(); ++i) {
        Exec(db, "INSERT INTO t" + std::to_string(k) + " VALUES (" + std::to_string(i + 1) + ", " +
                     cases[k].values[i].literal + ")");
      }
    }
    Exec(db, "COMMIT");
    sqlite3_close(db);
    return path;
  }

  // way 0: the direct path's database, 1: the Variant path's.
  std::unique_ptr<ado::Recordset> OpenTarget(int way, const std::string& table) {
    auto rs = connections_[static_cast<std::size_t>(way)]->CreateRecordset();
    rs->Open("SELECT * FROM " + table, ado::adOpenKeyset, ado::adLockPessimistic);
    return rs;
  }

  std::vector<std::unique_ptr<ado::Connection>> connections_;
};

// How one row went: "ok", or where it failed with the error's number and text.
std::string Attempt(ado::Recordset& target, std::int32_t id, const CountingField& field,
                    bool direct) {
  target.AddNew();
  target.Fields()["id"].SetValue(Variant::Long(id));
  try {
    if (direct) {
      target.Fields()["v"].SetValueFrom(field);
    } else {
      target.Fields()["v"].SetValue(field.Value());
    }
  } catch (const Error& e) {
    return "assignment " + std::to_string(e.Number()) + " " + e.Description();
  }
  try {
    target.Update();
  } catch (const Error& e) {
    return "update " + std::to_string(e.Number()) + " " + e.Description();
  }
  return "ok";
}

TEST_F(StoredCopyTest, TheDirectPathStoresAndFailsAsTheVariantPath) {
  const std::vector<PairCase> cases = Cases();
  auto db = jet::CreateEngine()->OpenDatabase(MakeTables(cases), "uid=Admin;pwd=");
  // One transaction each, as the route's: a row that fails leaves the others in place.
  for (auto& connection : connections_) connection->BeginTrans();
  for (std::size_t k = 0; k < cases.size(); ++k) {
    const PairCase& c = cases[k];
    SCOPED_TRACE(c.jet + " into " + c.server);
    const std::string table = "t" + std::to_string(k);
    auto source = db->OpenRecordset(table);
    auto direct = OpenTarget(0, table);
    auto variant = OpenTarget(1, table);
    CountingField field(source->Fields()["v"]);
    std::size_t row = 0;
    for (; !source->Eof(); source->MoveNext(), ++row) {
      ASSERT_LT(row, c.values.size());
      SCOPED_TRACE("stored value " + c.values[row].literal.substr(0, 40));
      const std::int32_t id = source->Fields()["id"].Value().AsLong();
      field.reads = 0;
      const std::string by_direct = Attempt(*direct, id, field, true);
      EXPECT_EQ(field.reads == 0, c.values[row].direct) << "reads of Value(): " << field.reads;
      // The messages name the table with its database, which is each way's own.
      const auto in_one_database = [](std::string text) {
        for (std::size_t at; (at = text.find("'Direct.dbo.")) != std::string::npos;) {
          text.replace(at, 8, "'Variant.");
        }
        return text;
      };
      EXPECT_EQ(in_one_database(by_direct), Attempt(*variant, id, field, false));
      // A failed row is dropped with its recordset, as the route drops both.
      if (by_direct != "ok") {
        direct = OpenTarget(0, table);
        variant = OpenTarget(1, table);
      }
    }
    EXPECT_EQ(row, c.values.size());
    direct->Close();
    variant->Close();
    source->Close();
  }
  for (auto& connection : connections_) connection->CommitTrans();
  for (std::size_t k = 0; k < cases.size(); ++k) {
    SCOPED_TRACE(cases[k].jet + " into " + cases[k].server);
    const std::string table = "t" + std::to_string(k);

    const std::string dump = "SELECT id, typeof(v), quote(v) FROM " + table + " ORDER BY id";
    EXPECT_EQ(Dump(Path("Direct.mdf"), dump), Dump(Path("Variant.mdf"), dump));
  }
  db->Close();
}

}  // namespace
}  // namespace vesk::routes
