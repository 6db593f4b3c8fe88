/*
 * Restores a staged backup into a throwaway instance and walks its side tables against the live
 * server, recording a note and a row count for each table the walk hands back. One connection to
 * the scratch master runs the restore and serves the walk, a second on Veskback counts rows, and a
 * third goes to the live server. The order is fixed: the instance must exist before the first
 * connection, and Veskback can be opened only after the restore.
 */
#include "tools/veskdb/plan_side_tables.h"

#include <fmt/format.h>

#include <cstdlib>
#include <memory>

#include "app/connection_strings.h"
#include "dataaccess/sqlserver/catalog.h"
#include "dataaccess/sqlserver/server.h"
#include "env/env.h"
#include "env/os_error.h"
#include "platform/error.h"
#include "routes/sql_restore/copy_side_tables.h"
#include "routes/sql_restore/sql_text.h"

namespace vesk::veskdb {

namespace {

constexpr const char* kScratchInstance = "PLAN";

// A private folder below the system's temporary folder, removed with what it holds.
class ScratchFolder {
 public:
  ScratchFolder() {
    const char* tmp = std::getenv("TMPDIR");
    try {
      // With TMPDIR=/var/tmp the prefix is /var/tmp/veskdb-plan-; an unset or empty TMPDIR gives
      // /tmp/veskdb-plan-.
      path_ = env::CreateUniqueFolder(std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
                                      "/veskdb-plan-");
    } catch (const env::OsError&) {
      throw Error(errnum::kPathFileAccess, "No temporary folder for the plan's scratch instance.");
    }
  }
  ~ScratchFolder() {
    try {
      // A failed removal is swallowed, since an exception leaving a destructor would end the
      // process; the folder then stays behind.
      env::RemoveTree(path_);
    } catch (const env::OsError&) {
    }
  }
  // Not copyable, because two owners would both remove the same folder.
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

std::unique_ptr<ado::Connection> Connect(const sqlserver::ServerOptions& options,
                                         const std::string& text) {
  std::unique_ptr<ado::Connection> connection = sqlserver::CreateConnection(options);
  connection->Open(text, "", "", 0);
  return connection;
}

long Rows(ado::Connection& data, const std::string& table) {
  auto rs = data.CreateRecordset();
  rs->Open(routes::sql_text::RowCountQuery(table), ado::adOpenStatic, ado::adLockReadOnly,
           ado::adCmdUnspecified);
  // The count is read through its display text; text that does not start with a number would count
  // as 0.
  const long rows = std::strtol(rs->Fields()[0].Value().ToDisplayText().c_str(), nullptr, 10);
  rs->Close();
  return rows;
}

}  // namespace

void PlanSideTables(const std::string& backup_path, const std::string& provider,
                    routes::RunRecord& record) {
  // Declared before the connections and so destroyed after them: when a later step throws, they
  // are gone before the folder with the database files is removed.
  ScratchFolder scratch;
  sqlserver::ServerOptions scratch_options;
  scratch_options.instances_folder = scratch.path();
  sqlserver::CreateInstance(scratch.path(), kScratchInstance);
  const std::string server = std::string("Provider=sqloledb;Server=.\\") + kScratchInstance;
  std::unique_ptr<ado::Connection> side =
      Connect(scratch_options, server + ";Database=master;Trusted_Connection=Yes;");
  // The route's own RESTORE, with the side database's files moved into the scratch folder.
  side->Execute(routes::sql_text::RestoreStatement(backup_path, scratch.path() + "/"),
                ado::adCmdUnspecified);
  std::unique_ptr<ado::Connection> side_data =
      Connect(scratch_options, server + ";Database=Veskback;Trusted_Connection=Yes;");
  std::unique_ptr<ado::Connection> live = Connect(sqlserver::ServerOptions::FromEnvironment(),
                                                  app::BuildMasterConnectionString(provider));
  routes::WalkSideTables(
      *side, *live, record, [&](const std::string& table, const std::string& column_text) {
        record.Note(fmt::format("table {}: columns in common {}", table, column_text));
        // The refill leaves the live table with the side table's rows.
        record.TableDone(table, routes::way::kSideCopy, Rows(*side_data, table));
      });
  side_data->Close();
  side->Close();
  live->Close();
}

}  // namespace vesk::veskdb
