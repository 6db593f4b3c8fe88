/*
 * Runs a single SELECT, keeps its rows in memory and, where the query allows it, inserts new rows
 * into the table it read. The field objects hold just an index and pass reads and writes to their
 * recordset. A new row goes through AddNew, then assignments into edit_, then Update, with cursor_
 * deciding which step is allowed. The vectors edit_, assigned_ and failed_ share the slot
 * numbering of table_column_, which can be longer than the list of visible fields. Update writes
 * to the database and leaves rows_ as the query returned it.
 */
#include "dataaccess/sqlserver/recordset.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

#include "dataaccess/ado_errors.h"
#include "dataaccess/sqlserver/errors.h"
#include "dataaccess/sqlserver/execute/query.h"
#include "dataaccess/sqlserver/parse/parser.h"
#include "dataaccess/sqlserver/values/truncation.h"

namespace vesk::sqlserver {

std::string SqlField::Name() const {
  owner_.cursor_.CheckOpen();
  return owner_.columns_[static_cast<std::size_t>(index_)].name;
}

Variant SqlField::Value() const { return owner_.FieldValue(index_); }

void SqlField::SetValue(const Variant& value) { owner_.SetFieldValue(index_, value); }

void SqlField::SetValueFrom(const dao::Field& field) {
  const StoredValue stored = field.Stored();
  if (stored.form != StoredForm::kNone) {
    // A plan depends on the stored form and the target column's type. The column is fixed for the
    // life of this object, since Open builds new fields, so only a change of form calls for a new
    // plan.
    if (stored.form != planned_form_) {
      plan_ = owner_.PlanFieldStored(index_, stored.form);
      planned_form_ = stored.form;
    }
    if (owner_.SetFieldStored(index_, plan_, stored.value)) return;
  }
  SetValue(field.Value());
}

std::int16_t SqlFields::Count() const {
  owner_.cursor_.CheckOpen();
  // Counts the visible fields only; slots added for timestamp columns outside the field list have
  // no SqlField.
  return static_cast<std::int16_t>(owner_.fields_.size());
}

ado::Field& SqlFields::Item(std::int16_t index) {
  owner_.cursor_.CheckOpen();
  return *owner_.fields_[ado::FieldNames::At(index, owner_.fields_.size())];
}

ado::Field& SqlFields::Item(const std::string& name) {
  owner_.cursor_.CheckOpen();
  return *owner_.fields_[owner_.by_name_.Find(name)];
}

SqlRecordset::SqlRecordset(std::shared_ptr<Session> session) : session_(std::move(session)) {}

SqlRecordset::~SqlRecordset() = default;

void SqlRecordset::ThrowUnusable() const {
  // A closed recordset gets the cursor's own error. The error below is left for an open one whose
  // session has closed or moved to another epoch.
  cursor_.CheckOpen();
  throw Error(ado::adoerr::kObjectClosed,
              "Operation is not allowed when the object is closed: the recordset's connection "
              "was closed.");
}

void SqlRecordset::Open(const std::string& source, int cursor_type, int lock_type, long) {
  cursor_.CheckOpenCall(session_->IsOpen(), cursor_type, lock_type);
  std::vector<Statement> statements = ParseBatch(source);
  if (statements.size() != 1 || !std::holds_alternative<SelectStatement>(statements[0])) {
    throw CommandError<msg::kRecordsetOpenedOneSelectStatement>();
  }
  const SelectStatement& select = std::get<SelectStatement>(statements[0]);
  // Done only after the source has parsed as one SELECT, so a source refused above leaves the
  // earlier contents alone. A failure further down leaves the recordset without having reached
  // cursor_.Opened.
  Reset();
  Session::StatementScope scope(*session_);
  const CompiledSelect compiled = CompileSelect(*session_, select);
  ResultSet result = RunCompiled(*session_, compiled);
  columns_ = std::move(result.columns);
  rows_ = std::move(result.rows);
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    fields_.push_back(std::make_unique<SqlField>(*this, static_cast<int>(i)));
    by_name_.Add(columns_[i].name, i);
  }
  // An added row needs a table column behind each field, which a computed item does not have.
  const bool plain_columns =
      std::all_of(select.items.begin(), select.items.end(),
                  [](const auto& i) { return i.kind == SelectItem::Kind::kColumn; });
  const bool updatable = lock_type != ado::adLockReadOnly && !compiled.source.is_view &&
                         compiled.source.database.alias != "temp" && plain_columns;
  if (updatable) {
    table_ = compiled.source;
    for (std::size_t i = 0; i < columns_.size(); ++i) {
      // With a star, result columns follow the table's order, so the index serves as it is.
      // Otherwise the name is looked up: SELECT b, a on a table (a, b) gives table_column_ = {1,
      // 0}.
      const int column = select.star ? static_cast<int>(i) : table_.IndexOf(select.items[i].column);
      table_column_.push_back(column);
      if (table_.columns[static_cast<std::size_t>(column)].type.id == TypeId::kTimestamp) {
        timestamp_fields_.push_back(static_cast<int>(i));
      }
    }
    // A timestamp column left out of the field list is still filled by the server.
    for (std::size_t c = 0; c < table_.columns.size(); ++c) {
      if (table_.columns[c].type.id == TypeId::kTimestamp &&
          std::find(table_column_.begin(), table_column_.end(), static_cast<int>(c)) ==
              table_column_.end()) {
        // This slot lies past the visible fields. For SELECT a on a table (a, ts), table_column_
        // becomes {0, 1} and timestamp_fields_ {1}, while fields_ keeps one entry.
        table_column_.push_back(static_cast<int>(c));
        timestamp_fields_.push_back(static_cast<int>(table_column_.size() - 1));
      }
    }
    edit_.resize(table_column_.size());
    assigned_.assign(table_column_.size(), 0);
    failed_.resize(table_column_.size());
  }
  // CheckUsable compares this with the session's current epoch before a row is begun, assigned or
  // saved. Reading does not, as the rows are already in memory.
  epoch_ = session_->epoch();
  cursor_.Opened(rows_.size(), updatable);
}

void SqlRecordset::Reset() {
  columns_.clear();
  rows_.clear();
  by_name_.Clear();
  // Destroys the field objects, so references handed out by SqlFields::Item end here.
  fields_.clear();
  table_ = {};
  table_column_.clear();
  timestamp_fields_.clear();
  edit_.clear();
  assigned_.clear();
  failed_.clear();
  any_failed_ = false;
  inserts_.clear();
  // It pointed into inserts_, which has just been emptied.
  last_insert_ = nullptr;
}

long SqlRecordset::RecordCount() { return cursor_.RecordCount(); }

bool SqlRecordset::Eof() { return cursor_.Eof(); }

void SqlRecordset::MoveNext() {
  cursor_.CheckOpen();
  // A row still being added is saved first; if that throws, the cursor does not move.
  if (cursor_.adding()) Update();
  cursor_.MoveNext();
}

void SqlRecordset::AddNew() {
  CheckUsable();
  cursor_.CheckUpdatable();
  // Runs before the flags are cleared, so a row that fails to save keeps its assignments.
  if (cursor_.adding()) Update();
  // The slots keep the values of the row before, and with them their buffers, which the
  // next assignments reuse; only an assigned slot is read or bound.
  std::fill(assigned_.begin(), assigned_.end(), 0);
  if (any_failed_) {
    for (auto& f : failed_) f.reset();
    any_failed_ = false;
  }
  cursor_.BeginNew();
}

Variant SqlRecordset::FieldValue(int index) const {
  cursor_.CheckOpen();
  const auto i = static_cast<std::size_t>(index);
  if (cursor_.OnNewRow()) {
    // The slot may still hold the previous row's value, so the flag decides, not the contents of
    // edit_.
    if (assigned_[i] == 0) return Variant::Null();
    return ToVariant(edit_[i], columns_[i].type);
  }
  return ToVariant(rows_[cursor_.CurrentRow()][i], columns_[i].type);
}

void SqlRecordset::SetFieldValue(int index, const Variant& value) {
  CheckAssignable();
  const auto i = static_cast<std::size_t>(index);
  const ColumnInfo& column = table_.columns[static_cast<std::size_t>(table_column_[i])];
  try {
    const TruncationTableScope truncation(table_.database.name, table_.name);
    AssignStorage(value, column.type, edit_[i], column.name);
    // Reached only when the conversion succeeded. A good value also clears an earlier failure of
    // the same field, so assigning again lets the row be saved.
    assigned_[i] = 1;
    if (any_failed_) failed_[i].reset();
  } catch (const Error& e) {
    // The row keeps the failure: an Update of it fails the same way and adds nothing.
    failed_[i] = e;
    any_failed_ = true;
    throw;
  }
}

StoredPlan SqlRecordset::PlanFieldStored(int index, StoredForm form) const {
  // A recordset that adds no rows fails the assignment on the Variant path.
  if (!cursor_.updatable()) return {};
  const auto i = static_cast<std::size_t>(index);
  return PlanStored(form, table_.columns[static_cast<std::size_t>(table_column_[i])].type);
}

bool SqlRecordset::SetFieldStored(int index, const StoredPlan& plan, sqlite3_value* value) {
  // Returns before the usability check because the caller then takes SetValue, which makes that
  // check itself.
  if (plan.way == StoredPlan::Way::kNone) return false;
  CheckAssignable();
  const auto i = static_cast<std::size_t>(index);
  if (!AssignStored(plan, value, edit_[i])) return false;
  assigned_[i] = 1;
  if (any_failed_) failed_[i].reset();
  return true;
}

SqliteStatement& SqlRecordset::InsertFor(const std::vector<char>& assigned) {
  // Rows that assign the same columns as the row before stop here, with no search and no SQL
  // built.
  if (last_insert_ != nullptr && last_insert_->assigned == assigned) return last_insert_->statement;
  for (CachedInsert& cached : inserts_) {
    if (cached.assigned == assigned) {
      last_insert_ = &cached;
      return cached.statement;
    }
  }
  std::string columns, values;
  for (std::size_t i = 0; i < assigned.size(); ++i) {
    if (assigned[i] == 0) continue;
    if (!columns.empty()) {
      columns += ", ";
      values += ", ";
    }
    columns += Quote(table_.columns[static_cast<std::size_t>(table_column_[i])].name);
    // The number is the slot's, not the place in the list, so Update can bind by slot. With slots
    // 0 and 2 of a, b, c assigned, this gives (a, c) VALUES (?1, ?3).
    values += fmt::format("?{}", i + 1);
  }
  std::string sql = "INSERT INTO " + Quote(table_.database.alias) + "." + Quote(table_.name);
  // SQLite accepts no empty column list, so a row with nothing assigned needs this form.
  sql += columns.empty() ? " DEFAULT VALUES" : " (" + columns + ") VALUES (" + values + ")";
  inserts_.push_back({assigned, session_->Prepare(sql)});
  // Pointers into the vector stay valid until the next push_back, which resets this one.
  last_insert_ = &inserts_.back();
  return last_insert_->statement;
}

void SqlRecordset::Update() {
  CheckUsable();
  cursor_.CheckUpdatable();
  if (!cursor_.adding()) return;  // nothing was changed
  if (any_failed_) {
    for (const auto& failure : failed_) {
      // The first failure in slot order is thrown before any lock or rowversion is taken.
      if (failure) throw *failure;
    }
  }
  Session::StatementScope scope(*session_);
  std::optional<Session::WriteScope> write;
  if (session_->InTransaction()) session_->LockForWrite(table_.database);
  if (!timestamp_fields_.empty()) {
    // Outside a transaction this scope spans both the counter and the insert. It is committed only
    // once the insert has run.
    if (!session_->InTransaction()) write.emplace(*session_, table_.database);
    session_->LoadRowversion(table_.database.alias);
    for (int field : timestamp_fields_) {
      const auto f = static_cast<std::size_t>(field);
      std::uint64_t counter = session_->NextRowversion(table_.database.alias);
      // Written in place: the buffer of the row before is reused.
      Bytes* bytes = std::get_if<Bytes>(&edit_[f]);
      if (bytes == nullptr) bytes = &edit_[f].emplace<Bytes>();
      bytes->resize(8);
      // Stores the counter with its highest byte first, so comparing bytes orders values as
      // numbers do: 0x0102 puts 01 in byte 6 and 02 in byte 7.
      for (int b = 7; b >= 0; --b, counter >>= 8) {
        (*bytes)[static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(counter & 0xFF);
      }
      // Set before InsertFor is called, so the timestamp column is part of the statement it picks.
      assigned_[f] = 1;
    }
  }
  SqliteStatement& insert = InsertFor(assigned_);
  for (std::size_t i = 0; i < assigned_.size(); ++i) {
    if (assigned_[i] != 0) insert.Bind(static_cast<int>(i + 1), edit_[i], /*transient=*/false);
  }
  try {
    insert.Run();
  } catch (...) {
    // The statement stays cached for later rows, so the failed row's values are not left bound to
    // it.
    sqlite3_clear_bindings(insert.get());
    throw;
  }
  // SQLite refuses new bindings on a statement that has run until it is reset. Old bindings
  // survive the reset, but the next row with this set of columns binds each of them again.
  sqlite3_reset(insert.get());
  if (write) write->Commit();
  // Comes last, so a row whose insert or commit throws is not marked as added.
  cursor_.RowAdded();
}

ado::Fields& SqlRecordset::Fields() {
  cursor_.CheckOpen();
  return fields_collection_;
}

void SqlRecordset::Close() {
  cursor_.Close();
  // A row begun and not saved is dropped, as CancelUpdate would.
  Reset();
}

// Looks at the cursor alone: after its session closes, a recordset still counts as open and can be
// read, though it takes no new rows.
int SqlRecordset::State() const { return cursor_.open() ? ado::adStateOpen : ado::adStateClosed; }

}  // namespace vesk::sqlserver
