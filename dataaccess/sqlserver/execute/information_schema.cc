// INFORMATION_SCHEMA.TABLES and .COLUMNS of a database, computed from its SQLite schema
// into temporary tables of the connection, so that a query on them runs like any other.

#include <fmt/format.h>

#include "dataaccess/sqlserver/server/session.h"
#include "dataaccess/sqlserver/values/text_util.h"

namespace vesk::sqlserver {

namespace {

// The numeric and date columns of one COLUMNS row; a fact that does not apply to the type stays an
// empty value and is stored as NULL.
struct Numeric {
  SqlValue precision, radix, scale, datetime_precision;
};

// Tests run from the most specific to the least: exact decimals report their declared precision
// and scale, so decimal(10,2) gives 10, 10, 2; other types with a fixed precision come next, then
// dates and times; the rest get NULL throughout.
Numeric NumericFacts(const SqlType& t) {
  const auto n = [](std::int64_t v) { return SqlValue{v}; };
  if (t.IsExactDecimal()) return {n(t.precision), n(10), n(t.scale), {}};
  if (const int digits = t.Facts().precision; digits != 0) {
    // Floating types count their precision in binary digits, hence radix 2, and have no scale.
    if (t.StorageClass() == Storage::kReal) return {n(digits), n(2), {}, {}};
    const bool money = t.id == TypeId::kMoney || t.id == TypeId::kSmallMoney;
    return {n(digits), n(10), n(money ? 4 : 0), {}};
  }
  switch (t.id) {
    case TypeId::kDateTime:
      return {{}, {}, {}, n(3)};
    case TypeId::kSmallDateTime:
    case TypeId::kDate:
      return {{}, {}, {}, n(0)};
    case TypeId::kTime:
    case TypeId::kDateTime2:
    case TypeId::kDateTimeOffset:
      return {{}, {}, {}, n(t.scale)};
    default:
      return {};
  }
}

// Length in characters, or in bytes when `octets` is set. The two differ for the national types,
// at two bytes a character: nvarchar(50) gives 50 and 100.
SqlValue CharacterLength(const SqlType& t, bool octets) {
  switch (t.id) {
    case TypeId::kText:
    case TypeId::kImage:
      return std::int64_t{2147483647};
    case TypeId::kNText:
      return octets ? std::int64_t{2147483646} : std::int64_t{1073741823};
    case TypeId::kChar:
    case TypeId::kVarChar:
    case TypeId::kBinary:
    case TypeId::kVarBinary:
      return std::int64_t{t.length};
    case TypeId::kNChar:
    case TypeId::kNVarChar:
      // The max length is a marker, not a count, so it must be caught before the doubling below.
      if (t.length == SqlType::kMaxLength) return std::int64_t{-1};
      return std::int64_t{octets ? 2 * t.length : t.length};
    default:
      return {};
  }
}

}  // namespace

// Refills the view's temporary table for `db` on each call and returns a TableInfo that points at
// it. The table is shared by later calls for the same view, so a TableInfo from an earlier call
// then reads the newer rows.
TableInfo Session::InformationSchema(const DatabaseRef& db, std::string_view view,
                                     const std::string* table_name_filter) {
  const bool tables = view == "tables";
  // Each view's table is made when it is first asked for: a session that lists only the
  // tables makes no table of columns.
  bool& ready = tables ? tables_view_ready_ : columns_view_ready_;
  if (!ready) {
    if (tables) {
      Exec(
          "CREATE TEMP TABLE IF NOT EXISTS vesk_sys_tables(TABLE_CATALOG nvarchar(128) COLLATE "
          "NOCASE, TABLE_SCHEMA nvarchar(128) COLLATE NOCASE, TABLE_NAME nvarchar(128) COLLATE "
          "NOCASE, TABLE_TYPE varchar(10) COLLATE NOCASE)");
    } else {
      Exec(
          "CREATE TEMP TABLE IF NOT EXISTS vesk_sys_columns(TABLE_CATALOG nvarchar(128) COLLATE "
          "NOCASE, TABLE_SCHEMA nvarchar(128) COLLATE NOCASE, TABLE_NAME nvarchar(128) COLLATE "
          "NOCASE, COLUMN_NAME nvarchar(128) COLLATE NOCASE, ORDINAL_POSITION int, COLUMN_DEFAULT "
          "nvarchar(4000) COLLATE NOCASE, IS_NULLABLE varchar(3) COLLATE NOCASE, DATA_TYPE "
          "nvarchar(128) COLLATE NOCASE, CHARACTER_MAXIMUM_LENGTH int, CHARACTER_OCTET_LENGTH "
          "int, NUMERIC_PRECISION tinyint, NUMERIC_PRECISION_RADIX smallint, NUMERIC_SCALE int, "
          "DATETIME_PRECISION smallint, COLLATION_NAME nvarchar(128) COLLATE NOCASE)");
    }
    ready = true;
  }
  const std::string table = tables ? "vesk_sys_tables" : "vesk_sys_columns";
  // The table outlives the call, and its rows may describe another database or an older schema.
  Exec("DELETE FROM temp." + table);
  std::vector<std::pair<std::string, bool>> objects = ListObjects(db);
  // Narrows the work, above all the column lookup made for each object below; a null filter keeps
  // every object.
  if (table_name_filter != nullptr) {
    std::erase_if(objects, [&](const auto& o) { return !SameName(o.first, *table_name_filter); });
  }
  if (tables) {
    SqliteStatement insert = Prepare("INSERT INTO temp.vesk_sys_tables VALUES (?1, 'dbo', ?2, ?3)");
    for (const auto& [name, is_view] : objects) {
      insert.Bind(1, db.name);
      insert.Bind(2, name);
      insert.Bind(3, std::string(is_view ? "VIEW" : "BASE TABLE"));
      insert.Run();
      // The one prepared insert serves all rows, and has to be reset before it can run again.
      insert.Reset();
    }
  } else {
    SqliteStatement insert = Prepare(
        "INSERT INTO temp.vesk_sys_columns VALUES (?1, 'dbo', ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, "
        "?10, ?11, ?12, ?13, ?14)");
    for (const auto& [name, is_view] : objects) {
      const std::vector<ColumnInfo> columns = DescribeColumns(db.alias, name);
      for (std::size_t i = 0; i < columns.size(); ++i) {
        const ColumnInfo& c = columns[i];
        const Numeric facts = NumericFacts(c.type);
        insert.Bind(1, db.name);
        insert.Bind(2, name);
        insert.Bind(3, c.name);
        // Ordinals count from 1, while the index counts from 0.
        insert.Bind(4, static_cast<std::int64_t>(i + 1));
        // A default is shown in parentheses, so 0 becomes (0); a column without one gets NULL.
        insert.Bind(5, c.default_sql.empty() ? SqlValue{} : SqlValue{"(" + c.default_sql + ")"});
        insert.Bind(6, std::string(c.nullable ? "YES" : "NO"));
        insert.Bind(7, c.type.Name());
        insert.Bind(8, CharacterLength(c.type, false));
        insert.Bind(9, CharacterLength(c.type, true));
        insert.Bind(10, facts.precision);
        insert.Bind(11, facts.radix);
        insert.Bind(12, facts.scale);
        insert.Bind(13, facts.datetime_precision);
        insert.Bind(14,
                    c.type.IsCharacter() ? SqlValue{"SQL_Latin1_General_CP1_CI_AS"} : SqlValue{});
        insert.Run();
        insert.Reset();
      }
    }
  }
  TableInfo info;
  // The name stays that of the database asked about, but the alias is temp, since that is where
  // the query text must look for the table.
  info.database = {db.name, "temp", "", "", {}};
  info.name = table;
  // Described from the temporary table itself, so the types are those declared in the CREATE text
  // above.
  info.columns = DescribeColumns("temp", table);
  return info;
}

}  // namespace vesk::sqlserver
