// The plain way to refill tables of one SQLite file from another: ATTACH the source, then
// for each table one DELETE and one INSERT ... SELECT over the columns both tables have,
// all in one transaction.
//
//   baseline_attach_copy TARGET SOURCE TABLE...

#include <algorithm>

#include "bench/baseline_sqlite.h"

using namespace vesk::bench;

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: baseline_attach_copy TARGET SOURCE TABLE...\n");
    return 2;
  }
  sqlite3* db = OpenDb(argv[1], SQLITE_OPEN_READWRITE);
  Exec(db, "ATTACH DATABASE 'file:" + std::string(argv[2]) + "?mode=ro' AS src");
  Exec(db, "BEGIN");
  for (int i = 3; i < argc; ++i) {
    const std::string table = argv[i];
    const auto live = Columns(db, "main", table);
    std::string list;
    for (const auto& c : Columns(db, "src", table)) {
      if (std::find(live.begin(), live.end(), c) == live.end()) continue;
      list += (list.empty() ? "" : ",") + Quote(c);
    }
    Exec(db, "DELETE FROM main." + Quote(table));
    Exec(db, "INSERT INTO main." + Quote(table) + " (" + list + ") SELECT " + list + " FROM src." +
                 Quote(table));
  }
  Exec(db, "COMMIT");
  sqlite3_close(db);
  return 0;
}
