#include "routes/sql_restore/copy_side_tables.h"

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "dataaccess/transaction_guard.h"
#include "platform/error.h"
#include "routes/sql_restore/sql_text.h"

namespace vesk::routes {
namespace {

using ado::adCmdUnspecified;
using ado::adLockReadOnly;
using ado::adOpenStatic;

// Catalogue reads go through the master connection: a static, read-only snapshot.
std::unique_ptr<ado::Recordset> OpenSnapshot(ado::Connection& master, const std::string& query) {
  auto rs = master.CreateRecordset();
  rs->Open(query, adOpenStatic, adLockReadOnly, adCmdUnspecified);
  return rs;
}

bool ExistsInLiveDatabase(ado::Connection& master, const std::string& table) {
  auto rs = OpenSnapshot(master, sql_text::LiveTableQuery(table));
  const bool exists = rs->RecordCount() > 0;
  rs->Close();
  return exists;
}

// The table's columns in the order the server lists them, timestamp columns left out:
// the server fills those itself and refuses a value for one.
std::vector<std::string> CopyableColumns(ado::Connection& master, const std::string& database,
                                         const std::string& table) {
  std::vector<std::string> columns;
  auto rs = OpenSnapshot(master, sql_text::ColumnQuery(database, table));
  if (rs->RecordCount() > 0) {
    for (; !rs->Eof(); rs->MoveNext()) {
      if (rs->Fields()["DATA_TYPE"].Value().ToDisplayText() == "timestamp") continue;
      columns.push_back(rs->Fields()["COLUMN_NAME"].Value().AsText());
    }
  }
  rs->Close();
  return columns;
}

Error NoColumnInCommon(const std::string& table) {
  return Error(errnum::kInvalidArgument,
               "Table " + sql_text::DelimitedName(table) +
                   ": the live table and the backup's table have no column in common "
                   "(timestamp columns apart); the live table was left unchanged.");
}

long RowCount(ado::Connection& data, const std::string& table) {
  auto rs = data.CreateRecordset();
  rs->Open(sql_text::SideRowCountQuery(table), adOpenStatic, adLockReadOnly, adCmdUnspecified);
  const long rows = std::strtol(rs->Fields()[0].Value().ToDisplayText().c_str(), nullptr, 10);
  rs->Close();
  return rows;
}

// Empties the live table and fills it from its side namesake as one transaction, so that a
// copy the server refuses leaves the live rows as they were. The columns were matched
// first: a table without a column in common was reported before anything was emptied.
// The count, when asked for, is taken before the commit: it names the rows committed, and
// a count that fails leaves the live rows as they were. It is taken at the source, which
// the emptied live table now holds whole: the same number, read where a plan, which
// copies nothing, reads it too.
long CopySideTable(ado::Connection& data, const std::string& table, const std::string& column_text,
                   bool counted) {
  TransactionGuard transaction(data);
  data.Execute(sql_text::TruncateStatement(table), adCmdUnspecified);
  data.Execute(sql_text::CopyStatement(table, column_text), adCmdUnspecified);
  const long rows = counted ? RowCount(data, table) : kNoRows;
  transaction.Commit();
  return rows;
}

bool IsExcluded(const std::string& table) {
  return table == "dexo_template" || table == "version_control";
}

// Decides for each side table: `side_master` lists the side database Veskback and its
// columns, `live_master` the live database Vesk. `copy` hears each table to refill with the
// columns to copy; the others go to `record`.
void WalkSideTables(
    ado::Connection& side_master, ado::Connection& live_master, RunRecord& record,
    const std::function<void(const std::string& table, const std::string& column_text)>& copy) {
  auto walk = OpenSnapshot(side_master, std::string(sql_text::kSideTablesQuery));
  if (walk->RecordCount() > 0) {
    for (; !walk->Eof(); walk->MoveNext()) {
      const std::string table = walk->Fields()["table_name"].Value().AsText();
      if (IsExcluded(table)) {
        record.TableDone(table, way::kLeftAlone);
      } else if (ExistsInLiveDatabase(live_master, table)) {
        record.TableStarted(table);
        const std::vector<std::string> live_columns = CopyableColumns(live_master, "vesk", table);
        const std::vector<std::string> side_columns =
            CopyableColumns(side_master, "veskback", table);
        const std::string column_text = sql_text::CommonColumnText(side_columns, live_columns);
        if (column_text.empty()) throw NoColumnInCommon(table);
        record.ColumnsInCommon(table, column_text);
        copy(table, column_text);
      } else {
        record.TableDone(table, way::kNotInLiveDatabase);
      }
    }
  }
  walk->Close();
}

}  // namespace

void CopySideTables(ado::Connection& master, ado::Connection& data, RunRecord* record) {
  // Without a record nobody hears the counts, so none are taken.
  RunRecord none;
  const bool counted = record != nullptr;
  RunRecord& heard = counted ? *record : none;
  WalkSideTables(master, master, heard, [&](const std::string& table, const std::string& columns) {
    heard.TableDone(table, way::kSideCopy, CopySideTable(data, table, columns, counted));
  });
}

}  // namespace vesk::routes
