// Fuzzes the Jet SQL tokenizer, parser and translator: any text either fails with the
// engine's own error or becomes SQLite text that SQLite accepts, and runs without a crash
// on a small database (rolled back after every input).

#include <sqlite3.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>

#include "dataaccess/jet/ddl.h"
#include "dataaccess/jet/functions.h"
#include "dataaccess/jet/sql/parser.h"
#include "dataaccess/jet/sql/tokenizer.h"
#include "dataaccess/jet/sql/translator.h"
#include "dataaccess/jet/system_tables.h"
#include "dataaccess/jet/table_lookup.h"
#include "dataaccess/jet/value_codec.h"

namespace {

using namespace vesk;
using namespace vesk::jet;

// IN 'any path' writes into the same database.
class FuzzCatalog : public ConnectionCatalog {
 public:
  using ConnectionCatalog::ConnectionCatalog;
  std::string SchemaForPath(const std::string&) override { return "main"; }
};

struct World {
  sqlite3* db = nullptr;
  FunctionErrors errors;

  World() {
    sqlite3_open(":memory:", &db);
    sqlite3_extended_result_codes(db, 1);
    RegisterFunctions(db, &errors);
    InitializeDatabase(db, "main", "");
    FuzzCatalog catalog(db);
    for (const char* ddl :
         {"CREATE TABLE t (a LONG PRIMARY KEY, b TEXT(10), c CURRENCY, d DATETIME, e YESNO, "
          "f MEMO, g LONGBINARY, h GUID, i COUNTER, j SINGLE, k BYTE, l INTEGER)",
          "CREATE TABLE u (a LONG, x DOUBLE, [two words] TEXT(5) DEFAULT 'z')",
          "CREATE TABLE transaction_types (Tid LONG, Name TEXT(20))"}) {
      CreateTable(db, catalog, "main", std::get<sql::CreateTable>(sql::Parse(ddl)));
    }
    sqlite3_exec(db,
                 "INSERT INTO t VALUES (1, 'x', 15000, '2009-07-14 16:30:00', 1, 'memo', X'00', "
                 "'{6F9619FF-8B86-D011-B42D-00C04FC964FF}', 1, 1.5, 2, 3);"
                 "INSERT INTO t (a, i) VALUES (2, 2);"
                 "INSERT INTO u VALUES (1, 2.5, 'ab'), (NULL, NULL, NULL);"
                 "INSERT INTO transaction_types VALUES (1, 'a'), (2, 'b'), (2, 'c'), (NULL, 'd');",
                 nullptr, nullptr, nullptr);
  }
};

// SQLite refusing the text the translator made is the translator's fault. (SQLite also
// refuses some well-formed queries, such as a group of an outer query's field in a
// subquery: "no such column". Those fail with the engine's error, not a crash.)
void CheckPrepared(sqlite3* db, int rc, const std::string& sql) {
  if (rc == SQLITE_OK) return;
  const char* message = sqlite3_errmsg(db);
  for (const char* fault : {"syntax error", "no such table", "no such function",
                            "unrecognized token", "ambiguous column"}) {
    if (std::strstr(message, fault) != nullptr) {
      std::fprintf(stderr, "translator made bad SQL (%s): %s\n", message, sql.c_str());
      std::abort();
    }
  }
}

void Run(World& w, const sql::Translation& tr) {
  sqlite3_stmt* stmt = nullptr;
  const int rc = sqlite3_prepare_v2(w.db, tr.sql.c_str(), -1, &stmt, nullptr);
  CheckPrepared(w.db, rc, tr.sql);
  if (rc != SQLITE_OK) return;
  for (std::size_t i = 0; i < tr.params.size(); ++i) {
    BindValue(stmt, static_cast<int>(i + 1), tr.params[i]);
  }
  for (int rows = 0; rows < 100 && sqlite3_step(stmt) == SQLITE_ROW; ++rows) {
    for (std::size_t c = 0; c < tr.columns.size(); ++c) {
      try {
        ReadColumn(stmt, static_cast<int>(c), tr.columns[c].type);
      } catch (const Error&) {
      }
    }
  }
  sqlite3_finalize(stmt);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static World world;
  if (size > 4096) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    (void)sql::SplitStatements(text);
  } catch (const Error&) {
  }
  sqlite3_exec(world.db, "SAVEPOINT fuzz", nullptr, nullptr, nullptr);
  try {
    FuzzCatalog catalog(world.db);
    sql::Statement statement = sql::Parse(text);
    std::visit(
        [&](const auto& s) {
          using T = std::decay_t<decltype(s)>;
          if constexpr (std::is_same_v<T, sql::Select>) {
            Run(world, sql::TranslateSelect(s, catalog, "main"));
          } else if constexpr (std::is_same_v<T, sql::Insert>) {
            Run(world, sql::TranslateInsert(s, catalog, "main"));
          } else if constexpr (std::is_same_v<T, sql::Delete>) {
            Run(world, sql::TranslateDelete(s, catalog, "main"));
          } else if constexpr (std::is_same_v<T, sql::Update>) {
            Run(world, sql::TranslateUpdate(s, catalog, "main"));
          } else if constexpr (std::is_same_v<T, sql::CreateTable>) {
            CreateTable(world.db, catalog, "main", s);
          } else if constexpr (std::is_same_v<T, sql::CreateIndex>) {
            CreateIndex(world.db, catalog, "main", s);
          } else {
            DropTable(world.db, catalog, "main", s);
          }
        },
        statement);
  } catch (const Error&) {
    // The engine's own refusal is a good outcome; what SQLite itself rejects at run time
    // (a constraint, a conversion) is too.
  }
  sqlite3_exec(world.db, "ROLLBACK TO fuzz; RELEASE fuzz", nullptr, nullptr, nullptr);
  return 0;
}
