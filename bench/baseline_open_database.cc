// The least a run of any program of this kind pays: a plain C++ program, linked with the
// C++ run-time and SQLite alone, that opens one database, reads its schema and exits.
//
//   baseline_open_database FILE

#include <string>

#include "bench/baseline_sqlite.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: baseline_open_database FILE\n");
    return 2;
  }
  sqlite3* db = vesk::bench::OpenDb(argv[1], SQLITE_OPEN_READWRITE);
  // An open alone reads nothing: the first statement reads the header and the schema.
  vesk::bench::Exec(db, "SELECT count(*) FROM sqlite_schema");
  sqlite3_close(db);
  return 0;
}
