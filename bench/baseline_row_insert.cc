// The plain way to copy rows that a program reads one by one: a SELECT on the source file
// and one prepared INSERT on the target, stepped once per row, in one transaction that
// also empties each target table first.
//
//   baseline_row_insert TARGET SOURCE TABLE=SELECT... ...
//
// The INSERT names the SELECT's result columns.

#include "bench/baseline_sqlite.h"

using namespace vesk::bench;

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: baseline_row_insert TARGET SOURCE TABLE=SELECT...\n");
    return 2;
  }
  sqlite3* target = OpenDb(argv[1], SQLITE_OPEN_READWRITE);
  sqlite3* source = OpenDb("file:" + std::string(argv[2]) + "?mode=ro", SQLITE_OPEN_READONLY);
  Exec(target, "BEGIN");
  for (int i = 3; i < argc; ++i) {
    const std::string arg = argv[i];
    const auto eq = arg.find('=');
    const std::string table = arg.substr(0, eq);
    const std::string query = arg.substr(eq + 1);
    sqlite3_stmt* select = nullptr;
    if (sqlite3_prepare_v2(source, query.c_str(), -1, &select, nullptr) != SQLITE_OK) {
      Die(source, query);
    }
    const int n = sqlite3_column_count(select);
    std::string names, marks;
    for (int c = 0; c < n; ++c) {
      names += (c ? "," : "") + Quote(sqlite3_column_name(select, c));
      marks += c ? ",?" : "?";
    }
    Exec(target, "DELETE FROM " + Quote(table));
    const std::string sql =
        "INSERT INTO " + Quote(table) + " (" + names + ") VALUES (" + marks + ")";
    sqlite3_stmt* insert = nullptr;
    if (sqlite3_prepare_v2(target, sql.c_str(), -1, &insert, nullptr) != SQLITE_OK) {
      Die(target, sql);
    }
    int rc;
    while ((rc = sqlite3_step(select)) == SQLITE_ROW) {
      for (int c = 0; c < n; ++c)
        sqlite3_bind_value(insert, c + 1, sqlite3_column_value(select, c));
      if (sqlite3_step(insert) != SQLITE_DONE) Die(target, sql);
      sqlite3_reset(insert);
    }
    if (rc != SQLITE_DONE) Die(source, query);
    sqlite3_finalize(insert);
    sqlite3_finalize(select);
  }
  Exec(target, "COMMIT");
  sqlite3_close(source);
  sqlite3_close(target);
  return 0;
}
