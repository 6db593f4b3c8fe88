/*
 * Answers EXEC for the procedure built into the server, appending its rows to the caller's list of
 * results. RunProcedure matches the name, Databases builds the rows from the session's catalogue,
 * and SizeInKb asks the file system for the sizes. A name that does not match ends in an error
 * with nothing appended.
 */
#include "dataaccess/sqlserver/execute/system_procedures.h"

#include <fmt/format.h>

#include <algorithm>

#include "dataaccess/sqlserver/errors.h"
#include "dataaccess/sqlserver/values/text_util.h"
#include "env/env.h"
#include "env/os_error.h"

namespace vesk::sqlserver {

namespace {

// Kilobytes on disk of the database's files; a file that cannot be measured counts 0.
std::int64_t SizeInKb(const CatalogEntry& entry) {
  std::uint64_t bytes = 0;
  for (const std::string& file : {entry.data_file, entry.log_file}) {
    // The try sits inside the loop, so a failure on one file still leaves the other counted.
    try {
      if (const auto info = env::CurrentEnv().Stat(file)) bytes += info->size;
    } catch (const env::OsError&) {
    }
  }
  // Bytes are summed before dividing: two files of 512 bytes make 1 KB, not 0.
  return static_cast<std::int64_t>(bytes / 1024);
}

// sp_databases: the databases that can be opened now, by name, with their size.
ResultSet Databases(Session& session) {
  ResultSet result;
  result.columns = {{"DATABASE_NAME", SqlType{TypeId::kNVarChar, 128}},
                    {"DATABASE_SIZE", SqlType{TypeId::kInt}},
                    {"REMARKS", SqlType{TypeId::kVarChar, 254}}};
  std::vector<DatabaseFacts> databases = session.catalog().ListFacts();
  // Filtering first means that files of databases not online are never measured.
  std::erase_if(databases, [](const DatabaseFacts& f) { return f.entry.state != "ONLINE"; });
  std::sort(databases.begin(), databases.end(),
            [](const auto& a, const auto& b) { return Lower(a.entry.name) < Lower(b.entry.name); });
  for (const DatabaseFacts& f : databases) {
    result.rows.push_back({f.entry.name, SizeInKb(f.entry), SqlValue{}});
  }
  return result;
}

}  // namespace

void RunProcedure(Session& session, const ExecuteStatement& statement,
                  std::vector<ResultSet>& results) {
  const ObjectName& name = statement.procedure;
  const bool system_schema =
      name.schema.empty() || SameName(name.schema, "dbo") || SameName(name.schema, "sys");
  if (system_schema && SameName(name.name, "sp_databases")) {
    // The resolved database is not used further, as the list covers the whole catalogue whichever
    // database qualifies the name.
    if (!name.database.empty()) session.Resolve(name.database);
    results.push_back(Databases(session));
    return;
  }
  throw CommandError<msg::kCouldNotFindStoredProcedure>(name.Display());
}

}  // namespace vesk::sqlserver
