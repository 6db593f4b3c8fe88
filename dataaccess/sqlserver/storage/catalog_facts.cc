// database_id and create_date, which sys.databases shows. The catalogue's own table
// keeps the files of each database; its rowid is the id (a row keeps it while it is
// updated), and a side table keeps when each database was made. Instances made before
// the side table existed show no create date for their older databases rather than a
// made-up one.

#include <fmt/format.h>

#include "dataaccess/sqlserver/server/clock.h"
#include "dataaccess/sqlserver/storage/catalog.h"

namespace vesk::sqlserver {

namespace {

// Real servers give ids 2, 3 and 4 to tempdb, model and msdb; user databases follow.
constexpr std::int64_t kFirstUserId = 5;

constexpr const char* kCreateDates =
    "CREATE TABLE IF NOT EXISTS vesk_sys_database_dates(name TEXT PRIMARY KEY NOT NULL COLLATE "
    "NOCASE, create_date TEXT NOT NULL)";

bool HasCreateDates(SqliteDatabase& db) {
  SqliteStatement q = db.Prepare(
      "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'vesk_sys_database_dates'");
  return q.Step();
}

}  // namespace

void NoteDatabaseCreated(SqliteDatabase& master, std::string_view name) {
  master.Exec(kCreateDates);
  SqliteStatement q = master.Prepare(
      "INSERT INTO vesk_sys_database_dates(name, create_date) VALUES (?1, ?2) "
      "ON CONFLICT(name) DO UPDATE SET create_date = ?2");
  q.Bind(1, std::string(name));
  q.Bind(2, LocalDateTimeNow());
  q.Run();
}

void Catalog::NoteCreated(std::string_view name) { NoteDatabaseCreated(Db(), name); }

void Catalog::ForgetCreated(std::string_view name) {
  if (!HasCreateDates(Db())) return;
  SqliteStatement q = Db().Prepare("DELETE FROM vesk_sys_database_dates WHERE name = ?1");
  q.Bind(1, std::string(name));
  q.Run();
}

std::vector<DatabaseFacts> Catalog::ListFacts() {
  const Call call(*this);
  std::vector<DatabaseFacts> facts;
  const bool dates = HasCreateDates(Db());
  std::string master_date;
  if (dates) {
    SqliteStatement q =
        Db().Prepare("SELECT create_date FROM vesk_sys_database_dates WHERE name = 'master'");
    if (q.Step()) master_date = q.ColumnText(0);
  }
  facts.push_back({Master(), 1, master_date});
  SqliteStatement q = Db().Prepare(fmt::format(
      "SELECT d.rowid, d.name, d.data_file, d.log_file, d.state, {} FROM vesk_sys_databases d {} "
      "ORDER BY d.rowid",
      dates ? "t.create_date" : "NULL",
      dates ? "LEFT JOIN vesk_sys_database_dates t ON t.name = d.name" : ""));
  while (q.Step()) {
    DatabaseFacts f;
    f.database_id = kFirstUserId - 1 + q.ColumnInt(0);
    f.entry = {q.ColumnText(1), q.ColumnText(2), q.ColumnText(3), q.ColumnText(4)};
    f.create_date = q.ColumnText(5);
    facts.push_back(std::move(f));
  }
  return facts;
}

}  // namespace vesk::sqlserver
