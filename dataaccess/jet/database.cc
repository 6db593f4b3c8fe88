/*
 * Runs DAO calls against one schema of a shared workspace. Execute parses a statement and
 * dispatches on its type: table and index definitions run inside Atomically, while row changes are
 * translated and handed to RunAction. OpenRecordset turns a table name or a SELECT into a
 * translated query and remembers the recordset's state weakly, so that Close can close those still
 * alive before it gives up the schema. Transaction calls go on to the workspace.
 */
#include "dataaccess/jet/database.h"

#include <fmt/format.h>

#include <type_traits>

#include "dataaccess/jet/ddl.h"
#include "dataaccess/jet/errors.h"
#include "dataaccess/jet/sql/parser.h"

namespace vesk::jet {

JetDatabase::JetDatabase(std::shared_ptr<Workspace> ws, Workspace::Opened opened,
                         std::string shown_path)
    : ws_(std::move(ws)),
      opened_(std::move(opened)),
      shown_path_(std::move(shown_path)),
      tabledefs_(*ws_, opened_.schema) {}

JetDatabase::~JetDatabase() {
  try {
    Close();
  } catch (...) {
    // A destructor cannot report; the workspace detaches the file when it can.
  }
}

void JetDatabase::CheckOpen() const {
  if (!open_) {
    throw Error(jeterr::kObjectInvalid,
                fmt::format("Object invalid or no longer set: the database {} is closed.",
                            Quoted(shown_path_)));
  }
}

void JetDatabase::CheckWritable() const {
  if (opened_.read_only) {
    throw Error(jeterr::kReadOnly,
                fmt::format("Cannot update {}: it lies in a folder whose files are only read.",
                            Quoted(shown_path_)));
  }
  if (opened_.no_write_permission) throw ReadOnlyFile(shown_path_);
}

// Returns the same member object at each call, refreshed first. The reference is good only as long
// as this database object lives.
dao::TableDefs& JetDatabase::TableDefs() {
  CheckOpen();
  tabledefs_.Refresh();
  return tabledefs_;
}

void JetDatabase::Execute(const std::string& text) {
  CheckOpen();
  // Parsing comes before any write check, so a syntax error or a SELECT is reported as such even
  // when the database is read-only.
  sql::Statement statement = sql::Parse(text);
  std::visit(
      [&](const auto& s) {
        using T = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<T, sql::Select>) {
          throw Error(jeterr::kCannotExecuteSelect,
                      "Cannot execute a select query: Execute runs action statements; use "
                      "OpenRecordset to read rows.");
        } else if constexpr (std::is_same_v<T, sql::CreateTable>) {
          CheckWritable();
          ws_->Atomically([&] { CreateTable(ws_->db(), *ws_, opened_.schema, s); });
        } else if constexpr (std::is_same_v<T, sql::DropTable>) {
          CheckWritable();
          ws_->Atomically([&] { DropTable(ws_->db(), *ws_, opened_.schema, s); });
        } else if constexpr (std::is_same_v<T, sql::CreateIndex>) {
          CheckWritable();
          ws_->Atomically([&] { CreateIndex(ws_->db(), *ws_, opened_.schema, s); });
        } else if constexpr (std::is_same_v<T, sql::Insert>) {
          // CheckWritable speaks only for this database's own file, so an INSERT with in_path set
          // does not go through it.
          if (!s.in_path) CheckWritable();
          ws_->RunAction(sql::TranslateInsert(s, *ws_, opened_.schema));
        } else if constexpr (std::is_same_v<T, sql::Delete>) {
          CheckWritable();
          ws_->RunAction(sql::TranslateDelete(s, *ws_, opened_.schema));
        } else {
          // Whatever no branch above matched is taken as an UPDATE; a new statement type needs its
          // own branch before this one.
          CheckWritable();
          ws_->RunAction(sql::TranslateUpdate(s, *ws_, opened_.schema));
        }
      },
      statement);
}

std::unique_ptr<dao::Recordset> JetDatabase::OpenRecordset(const std::string& source, int options) {
  CheckOpen();
  if (options != dao::kDbOptionsDefault && options != dao::dbDenyRead) {
    throw Error(jeterr::kInvalidArgument,
                fmt::format("Invalid argument: OpenRecordset takes the options 0 or dbDenyRead "
                            "(2), not {}.",
                            options));
  }
  std::string table_name;
  std::unique_ptr<JetRecordset> rs;
  // ParseTableName both decides the path and fills table_name: a source that it accepts is looked
  // up as a table, and anything else must parse as a SELECT.
  if (sql::ParseTableName(source, table_name)) {
    const auto table = ws_->FindTable(opened_.schema, table_name);
    if (!table) {
      throw Error(jeterr::kTableNotFound,
                  fmt::format("The table {} does not exist in the database {}.", Quoted(table_name),
                              Quoted(shown_path_)));
    }
    // The equivalent of SELECT * is built as a syntax tree, so the table name never has to be
    // quoted and parsed again. It takes the catalog's spelling of the name, not the caller's.
    sql::Select select;
    sql::SelectItem star;
    star.star = true;
    select.items.push_back(std::move(star));
    select.from = sql::TableRef{table->name, "", 0};
    const sql::Translation query = sql::TranslateSelect(select, *ws_, opened_.schema);
    // A table opened by name gets its row count at once, taken here at opening. A query passes
    // nullopt in its place.
    Stmt count(ws_->db(), "SELECT count(*) FROM " + sql::QuoteIdentifier(table->schema) + "." +
                              sql::QuoteIdentifier(table->name));
    ws_->Step(count.get());
    rs = std::make_unique<JetRecordset>(ws_, query, sqlite3_column_int64(count.get(), 0));
  } else {
    if (options == dao::dbDenyRead) {
      throw Error(jeterr::kInvalidArgument,
                  "Invalid argument: dbDenyRead applies to a table opened by its name.");
    }
    sql::Statement statement = sql::Parse(source);
    const auto* select = std::get_if<sql::Select>(&statement);
    if (select == nullptr) {
      throw Error(jeterr::kInvalidOperation,
                  "Invalid operation: OpenRecordset takes a table name or a SELECT query; run "
                  "action statements with Execute.");
    }
    rs = std::make_unique<JetRecordset>(ws_, sql::TranslateSelect(*select, *ws_, opened_.schema),
                                        std::nullopt);
  }
  // States whose recordsets are gone are dropped at each opening, so the list does not grow for as
  // long as the database stays open.
  std::erase_if(recordsets_, [](const auto& w) { return w.expired(); });
  recordsets_.push_back(rs->state());
  return rs;
}

// May be called again without effect. Recordsets are closed first, while the schema they read is
// still there. The flag is cleared before the workspace call: should that throw, the destructor's
// own Close returns at once instead of trying again.
void JetDatabase::Close() {
  if (!open_) return;
  for (const auto& weak : recordsets_) {
    if (auto state = weak.lock()) state->Close();
  }
  recordsets_.clear();
  open_ = false;
  ws_->Close(opened_.schema);
}

void JetDatabase::BeginTrans() {
  CheckOpen();
  ws_->Begin();
}

void JetDatabase::CommitTrans() {
  CheckOpen();
  ws_->Commit();
}

void JetDatabase::Rollback() {
  CheckOpen();
  ws_->Rollback();
}

}  // namespace vesk::jet
