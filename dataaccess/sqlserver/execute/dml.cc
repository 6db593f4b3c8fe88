/*
 * Runs INSERT, UPDATE, DELETE and TRUNCATE by building SQLite text and executing it in a write
 * scope on the target's database. The target is resolved first, and views and system catalogs are
 * refused. Values travel as positional parameters, so they must be bound in the order their
 * placeholders appear in the text. Timestamp columns take no value from the statement: INSERT and
 * UPDATE fill them from the database's rowversion counter, which is loaded inside the scope before
 * the first use.
 */
#include "dataaccess/sqlserver/execute/dml.h"

#include <fmt/format.h>

#include <set>

#include "dataaccess/sqlserver/errors.h"
#include "dataaccess/sqlserver/execute/query.h"
#include "dataaccess/sqlserver/values/literal_storage.h"
#include "dataaccess/sqlserver/values/text_util.h"
#include "dataaccess/sqlserver/values/truncation.h"

namespace vesk::sqlserver {

namespace {

std::string TableSql(const TableInfo& t) { return Quote(t.database.alias) + "." + Quote(t.name); }

// Positions in `t.columns`. An empty result also tells the callers that no rowversion counter has
// to be loaded.
std::vector<int> TimestampColumns(const TableInfo& t) {
  std::vector<int> out;
  for (std::size_t i = 0; i < t.columns.size(); ++i) {
    if (t.columns[i].type.id == TypeId::kTimestamp) out.push_back(static_cast<int>(i));
  }
  return out;
}

// The columns an INSERT gives values for: its list, or every column but the timestamp.
std::vector<int> InsertColumns(const TableInfo& t, const std::vector<std::string>& names) {
  std::vector<int> out;
  if (names.empty()) {
    for (std::size_t i = 0; i < t.columns.size(); ++i) {
      if (t.columns[i].type.id != TypeId::kTimestamp) out.push_back(static_cast<int>(i));
    }
    return out;
  }
  // Indexed by table position, so two spellings that ColumnIndex resolves to one column count as a
  // repeat.
  std::vector<bool> seen(t.columns.size());
  for (const std::string& name : names) {
    const int index = ColumnIndex(t, name);
    if (seen[static_cast<std::size_t>(index)]) {
      throw CommandError<msg::kColumnAssignedTwice>(name);
    }
    seen[static_cast<std::size_t>(index)] = true;
    if (t.columns[static_cast<std::size_t>(index)].type.id == TypeId::kTimestamp) {
      throw IntegrityError<msg::kCannotInsertExplicitValueIntoTimestamp>();
    }
    out.push_back(index);
  }
  return out;
}

// Lists the given columns first and the timestamps last, whatever their order in the table; both
// insert paths supply values in that same order. A table (id, rv, name) with rv a timestamp gives
// (id, name, rv). `first` spans both lists, so an empty `columns` leaves no stray comma.
std::string ColumnListSql(const TableInfo& t, const std::vector<int>& columns,
                          const std::vector<int>& timestamps) {
  std::string sql = "(";
  bool first = true;
  for (const std::vector<int>* list : {&columns, &timestamps}) {
    for (int index : *list) {
      if (!first) sql += ", ";
      sql += Quote(t.columns[static_cast<std::size_t>(index)].name);
      first = false;
    }
  }
  return sql + ")";
}

// Prepares one statement and runs it once per row, binding the converted literals first and then a
// rowversion for each timestamp column.
void RunInsertValues(Session& session, const InsertStatement& s, const TableInfo& t,
                     const std::vector<int>& columns, const std::vector<int>& timestamps) {
  std::string sql = fmt::format("INSERT INTO {}", TableSql(t));
  // SQLite has no empty column list, so a row that names nothing needs this form. It has no
  // placeholders, and the loop below then binds nothing.
  if (columns.empty() && timestamps.empty()) {
    sql += " DEFAULT VALUES";
  } else {
    sql += fmt::format(" {} VALUES (", ColumnListSql(t, columns, timestamps));
    for (std::size_t i = 0; i < columns.size() + timestamps.size(); ++i) {
      sql += i == 0 ? "?" : ", ?";
    }
    sql += ")";
  }
  SqliteStatement insert = session.Prepare(sql);
  // Each column's value is converted into the same slot row after row, and bound where
  // it lies: SQLite reads it during the step, before the next row changes it.
  std::vector<SqlValue> slots(columns.size());
  for (const std::vector<Literal>& row : s.rows) {
    // Checked as each row comes up, so earlier rows may already have run; the exception then skips
    // the Commit in RunInsert.
    if (row.size() != columns.size()) {
      throw row.size() < columns.size() ? CommandError<msg::kInsertMoreColumnsThanValues>()
                                        : CommandError<msg::kInsertFewerColumnsThanValues>();
    }
    // SQLite numbers parameters from 1.
    int parameter = 1;
    for (std::size_t i = 0; i < row.size(); ++i) {
      const ColumnInfo& column = t.columns[static_cast<std::size_t>(columns[i])];
      // The literal's own text is bound, with no conversion and no slot; it lives in `s`, which
      // outlasts the step.
      if (StoresLiteralText(row[i], column.type)) {
        insert.BindText(parameter++, row[i].text);
        continue;
      }
      // The quick conversion writes straight into the slot. When it returns false, the general one
      // replaces the slot's value.
      if (!QuickLiteralStorage(row[i], column.type, slots[i])) {
        slots[i] = LiteralToStorage(row[i], column.type, column.name);
      }
      insert.Bind(parameter++, slots[i], /*transient=*/false);
    }
    for (std::size_t i = 0; i < timestamps.size(); ++i) {
      // Each row draws its own number. The bytes are not kept in a slot, so they are bound without
      // the transient=false used above.
      insert.Bind(parameter++, RowversionBytes(session.NextRowversion(t.database.alias)));
    }
    insert.Run();
    session.CountRowsChanged();
    // SQLite refuses new bindings on a statement that has been stepped and not reset.
    insert.Reset();
  }
}

// Copies all rows with a single INSERT ... SELECT, leaving type conversion to SQL functions called
// within it. Parameters are collected in text order: three for each converted item, one alias for
// each timestamp, then those of the source's tail.
void RunInsertSelect(Session& session, const InsertStatement& s, const TableInfo& t,
                     const std::vector<int>& columns, const std::vector<int>& timestamps) {
  const CompiledSelect source = CompileSelect(session, *s.select);
  if (source.columns.size() != columns.size()) {
    throw source.columns.size() < columns.size()
        ? CommandError<msg::kSelectListFewerItemsThanInsertList>()
        : CommandError<msg::kSelectListMoreItemsThanInsertList>();
  }
  std::vector<SqlValue> params;
  std::string sql =
      "INSERT INTO " + TableSql(t) + " " + ColumnListSql(t, columns, timestamps) + " SELECT ";
  for (std::size_t i = 0; i < columns.size(); ++i) {
    const ColumnInfo& target = t.columns[static_cast<std::size_t>(columns[i])];
    const SqlType& from = source.columns[i].type;
    if (i > 0) sql += ", ";
    // An item already of the target's type is copied in its stored form. With only the second of
    // two items differing, the list reads "a, vesk_convert(b, ?, ?, ?)" and adds three parameters.
    if (from == target.type) {
      sql += source.item_sql[i];
    } else {
      sql += "vesk_convert(" + source.item_sql[i] + ", ?, ?, ?)";
      params.emplace_back(from.Declaration());
      params.emplace_back(target.type.Declaration());
      params.emplace_back(target.name);
    }
  }
  for (std::size_t i = 0; i < timestamps.size(); ++i) {
    // The comma is left out only when no item precedes the call.
    sql += columns.empty() && i == 0 ? "vesk_rowversion(?)" : ", vesk_rowversion(?)";
    params.emplace_back(t.database.alias);
  }
  sql += source.tail_sql;
  params.insert(params.end(), source.tail_params.begin(), source.tail_params.end());
  SqliteStatement insert = session.Prepare(sql);
  for (std::size_t i = 0; i < params.size(); ++i) insert.Bind(static_cast<int>(i + 1), params[i]);
  insert.Run();
  session.CountRowsChanged();
}

}  // namespace

// Finds the target of a row change and refuses what cannot be written. The catalog test comes
// first, so a view among the catalogs gets the catalog error. `verb` serves only the view's
// message.
TableInfo WritableTable(Session& session, const ObjectName& name, std::string_view verb) {
  TableInfo t = session.Source(name);
  if (t.database.alias == "temp") {
    throw CommandError<msg::kAdHocUpdatesSystemCatalogsAre>();
  }
  if (t.is_view) {
    throw CommandError<msg::kNotAllowedViewServerChangesRows>(verb, t.display);
  }
  return t;
}

void RunInsert(Session& session, const InsertStatement& s) {
  const TableInfo t = WritableTable(session, s.table, "INSERT");
  // A named local, so that it lives until the function returns and spans the conversions done in
  // the helpers.
  const TruncationTableScope truncation(t.database.name, t.name);
  // A single empty row stands for DEFAULT VALUES. It must bypass InsertColumns, which would expand
  // the empty name list to the table's columns and make the row look too short.
  const bool default_values = !s.select && s.rows.size() == 1 && s.rows[0].empty();
  const std::vector<int> columns =
      default_values ? std::vector<int>{} : InsertColumns(t, s.columns);
  const std::vector<int> timestamps = TimestampColumns(t);
  Session::WriteScope scope(session, t.database);
  if (!timestamps.empty()) session.LoadRowversion(t.database.alias);
  if (s.select) {
    RunInsertSelect(session, s, t, columns, timestamps);
  } else {
    RunInsertValues(session, s, t, columns, timestamps);
  }
  scope.Commit();
}

// Builds one UPDATE whose parameters run in text order: the SET values, an alias for each
// timestamp column, then whatever the condition adds. Literals are converted before the write
// scope opens, so a failed conversion leaves no scope to abandon.
void RunUpdate(Session& session, const UpdateStatement& s) {
  const TableInfo t = WritableTable(session, s.table, "UPDATE");
  const TruncationTableScope truncation(t.database.name, t.name);
  std::vector<SqlValue> params;
  std::string sql = "UPDATE " + TableSql(t) + " SET ";
  std::set<std::string> seen;
  for (std::size_t i = 0; i < s.assignments.size(); ++i) {
    const auto& [name, literal] = s.assignments[i];
    const ColumnInfo& column = t.columns[static_cast<std::size_t>(ColumnIndex(t, name))];
    if (column.type.id == TypeId::kTimestamp) {
      throw CommandError<msg::kCannotUpdateTimestampColumn>(column.name);
    }
    // Compares the table's own column name, not the spelling in the statement.
    if (!seen.insert(Lower(column.name)).second) {
      throw CommandError<msg::kColumnTwiceInSetClause>(column.name);
    }
    if (i > 0) sql += ", ";
    sql += Quote(column.name) + " = ?";
    params.push_back(LiteralToStorage(literal, column.type, column.name));
  }
  const std::vector<int> timestamps = TimestampColumns(t);
  // Timestamps are set although the statement never names them, so that an update gives changed
  // rows a new rowversion.
  for (int index : timestamps) {
    sql += ", " + Quote(t.columns[static_cast<std::size_t>(index)].name) + " = vesk_rowversion(?)";
    params.emplace_back(t.database.alias);
  }
  if (s.where) sql += " WHERE " + ConditionSql(*s.where, t, &params);
  Session::WriteScope scope(session, t.database);
  if (!timestamps.empty()) session.LoadRowversion(t.database.alias);
  SqliteStatement update = session.Prepare(sql);
  for (std::size_t i = 0; i < params.size(); ++i) update.Bind(static_cast<int>(i + 1), params[i]);
  update.Run();
  session.CountRowsChanged();
  scope.Commit();
}

// Needs no rowversion and converts no column values here; the only parameters are the condition's.
// Without a condition every row goes.
void RunDelete(Session& session, const DeleteStatement& s) {
  const TableInfo t = WritableTable(session, s.table, "DELETE");
  std::vector<SqlValue> params;
  std::string sql = "DELETE FROM " + TableSql(t);
  if (s.where) sql += " WHERE " + ConditionSql(*s.where, t, &params);
  Session::WriteScope scope(session, t.database);
  SqliteStatement del = session.Prepare(sql);
  for (std::size_t i = 0; i < params.size(); ++i) del.Bind(static_cast<int>(i + 1), params[i]);
  del.Run();
  session.CountRowsChanged();
  scope.Commit();
}

void RunTruncate(Session& session, const TruncateStatement& s) {
  TableInfo t;
  try {
    t = session.Source(s.table);
  } catch (const Error& e) {
    // Only the unknown-name error is replaced by TRUNCATE's own; any other passes on unchanged.
    if (e.NativeNumber() != msg::kInvalidObjectName.number) throw;
    throw CommandError<msg::kCannotFindObjectBecauseDoesNot>(s.table.Display());
  }
  // WritableTable is not used because TRUNCATE reports views and catalogs with one error of its
  // own.
  if (t.is_view || t.database.alias == "temp") {
    throw CommandError<msg::kCouldNotTruncateObjectBecauseNot>(t.display);
  }
  Session::WriteScope scope(session, t.database);
  // SQLite has no TRUNCATE; a DELETE without WHERE empties the table. Unlike RunDelete, this does
  // not call CountRowsChanged.
  session.Exec("DELETE FROM " + TableSql(t));
  scope.Commit();
}

}  // namespace vesk::sqlserver
