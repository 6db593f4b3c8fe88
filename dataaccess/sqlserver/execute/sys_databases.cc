// sys.databases, computed from the instance's catalogue into a temporary table of the
// connection, so that a query on it runs like any other. The columns are the ones that
// sqlcmd users and client libraries read; the settings this server cannot change show
// the one value it always has.

#include "dataaccess/sqlserver/server/session.h"

namespace vesk::sqlserver {

namespace {

// sys.databases' state number for each state_desc the catalogue may hold.
SqlValue StateNumber(const std::string& state_desc) {
  static constexpr std::pair<std::string_view, std::int64_t> kStates[] = {
      {"ONLINE", 0},  {"RESTORING", 1}, {"RECOVERING", 2}, {"RECOVERY_PENDING", 3},
      {"SUSPECT", 4}, {"EMERGENCY", 5}, {"OFFLINE", 6},
  };
  for (const auto& [desc, number] : kStates) {
    if (state_desc == desc) return number;
  }
  return {};
}

}  // namespace

TableInfo Session::SysDatabases() {
  Exec(
      "CREATE TEMP TABLE IF NOT EXISTS vesk_sys_database_list(name nvarchar(128) COLLATE NOCASE, "
      "database_id int, source_database_id int, create_date datetime, compatibility_level "
      "tinyint, collation_name nvarchar(128) COLLATE NOCASE, user_access tinyint, "
      "user_access_desc nvarchar(60) COLLATE NOCASE, is_read_only bit, state tinyint, "
      "state_desc nvarchar(60) COLLATE NOCASE, recovery_model tinyint, recovery_model_desc "
      "nvarchar(60) COLLATE NOCASE)");
  Exec("DELETE FROM temp.vesk_sys_database_list");
  SqliteStatement insert = Prepare(
      "INSERT INTO temp.vesk_sys_database_list VALUES (?1, ?2, NULL, ?3, 150, "
      "'SQL_Latin1_General_CP1_CI_AS', 0, 'MULTI_USER', 0, ?4, ?5, 3, 'SIMPLE')");
  for (const DatabaseFacts& f : catalog().ListFacts()) {
    insert.Bind(1, f.entry.name);
    insert.Bind(2, f.database_id);
    insert.Bind(3, f.create_date.empty() ? SqlValue{} : SqlValue{f.create_date});
    insert.Bind(4, StateNumber(f.entry.state));
    insert.Bind(5, f.entry.state);
    insert.Run();
    insert.Reset();
  }
  TableInfo info;
  info.database = {current().name, "temp", "", "", {}};
  info.name = "vesk_sys_database_list";
  info.is_view = true;
  info.columns = DescribeColumns("temp", info.name);
  return info;
}

}  // namespace vesk::sqlserver
