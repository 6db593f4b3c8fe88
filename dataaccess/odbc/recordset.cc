/*
 * Reads a query's rows into memory when the recordset opens and serves them through field objects
 * that hold just a column index and a reference back to it. Added rows go the other way: assigned
 * values gather in an edit buffer, and Update writes them into the batch that the session's
 * recordsets share. The cursor object tracks the current row and the state, so it is consulted
 * before the buffers are touched. Added rows may reach the server as late as Close or the
 * session's next statement.
 */
#include "dataaccess/odbc/recordset.h"

#include <algorithm>
#include <cctype>

#include "dataaccess/ado_errors.h"
#include "dataaccess/ascii_text.h"

namespace vesk::odbc {

namespace {

// The table of "SELECT * FROM name" as written (a bare, bracketed or dotted name), or
// empty for any other statement: only rows of one whole table can be added.
std::string TableOf(const std::string& source) {
  std::string_view text = Trim(source);
  if (!text.empty() && text.back() == ';') text = Trim(text.substr(0, text.size() - 1));
  std::size_t at = 0;
  const auto word = [&](std::string_view expected) {
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
    if (!EqualsIgnoreCase(text.substr(at, expected.size()), expected)) return false;
    at += expected.size();
    return true;
  };
  if (!word("SELECT") || !word("*") || !word("FROM")) return {};
  const std::string_view name = Trim(text.substr(at));
  // The text has no trailing space left, so equal lengths mean that Trim took nothing off the
  // front: "FROMOrders" leaves 6 of 6 characters and is refused, "FROM Orders" leaves 6 of 7.
  if (name.empty() || name.size() == text.size() - at) return {};  // FROM glued to the name
  bool in_brackets = false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (in_brackets) {
      if (c == ']') {
        // A doubled ] stands for one ] inside the name, so [a]]b] closes only at its last
        // character.
        if (i + 1 < name.size() && name[i + 1] == ']') {
          ++i;
        } else {
          in_brackets = false;
        }
      }
    } else if (c == '[') {
      in_brackets = true;
    } else if (std::isspace(static_cast<unsigned char>(c)) || c == ';' || c == ',' || c == '(' ||
               c == '\'' || c == '-' || c == '/') {
      return {};
    }
  }
  return in_brackets ? std::string() : std::string(name);
}

}  // namespace

std::string OdbcField::Name() const {
  owner_.cursor_.CheckOpen();
  return owner_.columns_[index_].name;
}

Variant OdbcField::Value() const { return owner_.FieldValue(index_); }

void OdbcField::SetValue(const Variant& value) { owner_.SetFieldValue(index_, value); }

std::int16_t OdbcFields::Count() const {
  owner_.cursor_.CheckOpen();
  return static_cast<std::int16_t>(owner_.columns_.size());
}

ado::Field& OdbcFields::Item(std::int16_t index) {
  owner_.cursor_.CheckOpen();
  return *owner_.field_objects_[ado::FieldNames::At(index, owner_.columns_.size())];
}

ado::Field& OdbcFields::Item(const std::string& name) {
  owner_.cursor_.CheckOpen();
  return *owner_.field_objects_[owner_.by_name_.Find(name)];
}

OdbcRecordset::OdbcRecordset(std::shared_ptr<Session> session) : session_(std::move(session)) {}

void OdbcRecordset::Open(const std::string& source, int cursor_type, int lock_type, long) {
  cursor_.CheckOpenCall(session_->IsOpen(), cursor_type, lock_type);
  // A statement without a result set never calls the reader below, so an earlier Open's rows must
  // go first.
  columns_.clear();
  rows_.clear();
  session_->Execute(source, [this](SQLHSTMT stmt) {
    columns_ = DescribeColumns(stmt);
    rows_ = FetchAll(stmt, columns_);
  });
  field_objects_.clear();
  by_name_.Clear();
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    field_objects_.push_back(std::make_unique<OdbcField>(*this, i));
    by_name_.Add(columns_[i].name, i);
  }
  table_ = lock_type == ado::adLockReadOnly ? std::string() : TableOf(source);
  edit_.assign(columns_.size(), Variant::Null());
  assigned_.assign(columns_.size(), false);
  // Positions count within this query's columns; kept from an earlier Open, equal positions would
  // let Update reuse that query's column names.
  batch_indexes_.clear();
  batch_columns_.clear();
  cursor_.Opened(rows_.size(), !table_.empty());
}

long OdbcRecordset::RecordCount() { return cursor_.RecordCount(); }

bool OdbcRecordset::Eof() { return cursor_.Eof(); }

void OdbcRecordset::MoveNext() {
  cursor_.CheckOpen();
  if (cursor_.adding()) Update();
  cursor_.MoveNext();
}

void OdbcRecordset::AddNew() {
  cursor_.CheckOpen();
  cursor_.CheckUpdatable();
  if (cursor_.adding()) Update();
  // The values stay, so that the next row's text reuses their room; only the marks go.
  std::fill(assigned_.begin(), assigned_.end(), false);
  cursor_.BeginNew();
}

Variant OdbcRecordset::FieldValue(std::size_t index) const {
  cursor_.CheckOpen();
  // AddNew clears only the marks, so an unassigned entry may still hold the previous row's value
  // and must read as Null.
  if (cursor_.OnNewRow()) return assigned_[index] ? edit_[index] : Variant::Null();
  return rows_[cursor_.CurrentRow()][index];
}

void OdbcRecordset::SetFieldValue(std::size_t index, const Variant& value) {
  cursor_.CheckOpen();
  cursor_.CheckAssignable();
  edit_[index] = value;
  assigned_[index] = true;
}

void OdbcRecordset::Update() {
  cursor_.CheckOpen();
  cursor_.CheckUpdatable();
  if (!cursor_.adding()) return;  // nothing was changed
  if (!session_->IsOpen()) throw ado::ObjectClosed();
  // A row copy assigns the same fields on every row: the columns are made again only when
  // the assigned ones change.
  indexes_.clear();
  values_.clear();
  for (std::size_t i = 0; i < edit_.size(); ++i) {
    if (!assigned_[i]) continue;
    // Fields 0 and 2 assigned out of three give {0, 2}, and the INSERT names just those two
    // columns; with none assigned it becomes DEFAULT VALUES.
    indexes_.push_back(i);
    values_.push_back(&edit_[i]);
  }
  if (indexes_ != batch_indexes_) {
    batch_indexes_ = indexes_;
    batch_columns_.clear();
    for (const std::size_t i : indexes_) {
      batch_columns_.push_back({columns_[i].name, columns_[i].type});
    }
  }
  InsertBatch& batch = session_->batch();
  if (!batch.Continues(table_, batch_columns_)) {
    // Start overwrites the batch's text, so rows kept for another table or column set are sent
    // before it.
    session_->Flush();
    batch.Start(table_, batch_columns_);
  }
  batch.AddRow(values_);
  if (batch.Full()) session_->SendFullBatch();
  // Reached only once the row is in the batch: a value AddRow cannot write leaves the cursor still
  // adding.
  cursor_.RowAdded();
}

void OdbcRecordset::Close() {
  // Closed first, so the recordset is closed even when the flush throws; a row still being filled
  // is not added.
  cursor_.Close();
  // The rows added here reach the server now, so that a refused one fails this call.
  if (session_->IsOpen()) session_->Flush();
}

}  // namespace vesk::odbc
