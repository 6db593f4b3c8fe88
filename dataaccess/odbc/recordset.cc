/*
 * Runs a source statement through the session, keeps its rows in memory and moves a position over
 * them; when the source is one whole table, it takes new rows too. AddNew starts such a row,
 * setting field values fills it, and Update hands it to the session's insert batch, which goes out
 * when full, before the session's next statement, or at Close. A refused row can therefore raise
 * its error in a later call than its own Update. Field objects hold only a column index, so they
 * show whichever row is current.
 */
#include "dataaccess/odbc/recordset.h"

#include <cctype>

#include "dataaccess/ado_errors.h"
#include "dataaccess/ascii_text.h"
#include "dataaccess/sqlserver/errors.h"

namespace vesk::odbc {

namespace {

using ado::ItemNotFound;
using ado::NoCurrentRecord;
using ado::NotUpdatable;
Error Closed() { return ado::ObjectClosed(); }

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
  // "SELECT * FROM [a b].t;" leaves at = 13 and 8 characters, 7 once trimmed, so a space stood
  // before the name. In "SELECT * FROMt" both counts are 1.
  const std::string_view name = Trim(text.substr(at));
  if (name.empty() || name.size() == text.size() - at) return {};  // FROM glued to the name
  bool in_brackets = false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (in_brackets) {
      if (c == ']') {
        // A doubled ]] is one bracket within the name, as in [a]]b], and does not end it.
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
      // Outside brackets these mean that more than a name follows: an alias, a WHERE, a list of
      // tables, a function call or a comment.
      return {};
    }
  }
  return in_brackets ? std::string() : std::string(name);
}

}  // namespace

std::string OdbcField::Name() const {
  owner_.CheckOpen();
  return owner_.columns_[index_].name;
}

Variant OdbcField::Value() const { return owner_.FieldValue(index_); }

void OdbcField::SetValue(const Variant& value) { owner_.SetFieldValue(index_, value); }

std::int16_t OdbcFields::Count() const {
  owner_.CheckOpen();
  return static_cast<std::int16_t>(owner_.columns_.size());
}

ado::Field& OdbcFields::Item(std::int16_t index) {
  owner_.CheckOpen();
  if (index < 0 || static_cast<std::size_t>(index) >= owner_.columns_.size()) throw ItemNotFound();
  return *owner_.field_objects_[static_cast<std::size_t>(index)];
}

ado::Field& OdbcFields::Item(const std::string& name) {
  owner_.CheckOpen();
  const auto it = owner_.by_name_.find(Lower(name));
  if (it == owner_.by_name_.end()) throw ItemNotFound();
  return *owner_.field_objects_[it->second];
}

OdbcRecordset::OdbcRecordset(std::shared_ptr<Session> session) : session_(std::move(session)) {}

void OdbcRecordset::CheckOpen() const {
  if (!open_) throw Closed();
}

void OdbcRecordset::Open(const std::string& source, int cursor_type, int lock_type, long) {
  if (open_) {
    throw ado::ObjectOpen();
  }
  if (!session_->IsOpen()) {
    throw ado::ConnectionUnusable();
  }
  // The cursor type is only checked, since every accepted one gets the same rows in memory; the
  // lock type decides below whether rows can be added.
  if (cursor_type < 0 || cursor_type > 3 || lock_type < 1 || lock_type > 4) {
    throw ado::BadArguments(sqlserver::hresult::kUnspecified);
  }
  columns_.clear();
  rows_.clear();
  // The callback runs only for a result set with columns; without one the recordset opens with no
  // fields and at its end.
  session_->Execute(source, [this](SQLHSTMT stmt) {
    columns_ = DescribeColumns(stmt);
    rows_ = FetchAll(stmt, columns_);
  });
  // References that Item gave out for an earlier Open end here.
  field_objects_.clear();
  by_name_.clear();
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    field_objects_.push_back(std::make_unique<OdbcField>(*this, i));
    by_name_.emplace(Lower(columns_[i].name), i);  // the first of a name wins
  }
  table_ = lock_type == ado::adLockReadOnly ? std::string() : TableOf(source);
  edit_.assign(columns_.size(), Variant::Null());
  assigned_.assign(columns_.size(), false);
  // Field indexes mean other columns after a new Open: without this, the same indexes as before
  // would keep the old query's names and types.
  batch_indexes_.clear();
  batch_columns_.clear();
  position_ = 0;
  adding_ = on_added_ = false;
  added_rows_ = 0;
  open_ = true;
}

long OdbcRecordset::RecordCount() {
  CheckOpen();
  return static_cast<long>(rows_.size()) + added_rows_;
}

bool OdbcRecordset::Eof() {
  CheckOpen();
  return !adding_ && !on_added_ && position_ >= rows_.size();
}

void OdbcRecordset::MoveNext() {
  CheckOpen();
  // Update leaves the position on the added row, so the next step goes on to the end.
  if (adding_) Update();
  if (on_added_) {
    on_added_ = false;
    position_ = rows_.size();
    return;
  }
  if (position_ >= rows_.size()) throw NoCurrentRecord();
  ++position_;
}

void OdbcRecordset::AddNew() {
  CheckOpen();
  if (table_.empty()) throw NotUpdatable();
  if (adding_) Update();
  // The values stay, so that the next row's text reuses their room; only the marks go.
  std::fill(assigned_.begin(), assigned_.end(), false);
  adding_ = true;
  on_added_ = false;
}

Variant OdbcRecordset::FieldValue(std::size_t index) const {
  CheckOpen();
  // edit_ may still hold an earlier row's value here, so an unassigned field reads as Null.
  if (adding_ || on_added_) return assigned_[index] ? edit_[index] : Variant::Null();
  if (position_ >= rows_.size()) throw NoCurrentRecord();
  return rows_[position_][index];
}

void OdbcRecordset::SetFieldValue(std::size_t index, const Variant& value) {
  CheckOpen();
  if (table_.empty()) throw NotUpdatable();
  if (!adding_) {
    if (!on_added_ && position_ >= rows_.size()) throw NoCurrentRecord();
    throw Error(ado::adoerr::kNotUpdatable,
                "This recordset adds rows only: call AddNew before assigning field values.");
  }
  edit_[index] = value;
  assigned_[index] = true;
}

void OdbcRecordset::Update() {
  CheckOpen();
  if (table_.empty()) throw NotUpdatable();
  if (!adding_) return;  // nothing was changed
  if (!session_->IsOpen()) throw Closed();
  // A row copy assigns the same fields on every row: the columns are made again only when
  // the assigned ones change.
  indexes_.clear();
  values_.clear();
  for (std::size_t i = 0; i < edit_.size(); ++i) {
    if (!assigned_[i]) continue;
    indexes_.push_back(i);
    // These pointers stay good because edit_ keeps its size until the next Open.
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
  // The session's recordsets share one batch, so waiting rows of another table or other columns
  // must be sent before it is started anew.
  if (!batch.Continues(table_, batch_columns_)) {
    session_->Flush();
    batch.Start(table_, batch_columns_);
  }
  batch.AddRow(values_);
  if (batch.Full()) session_->SendFullBatch();
  // Reached only when the batch calls succeed: if one throws, the row is still being added and is
  // not counted.
  adding_ = false;
  on_added_ = true;
  ++added_rows_;
}

void OdbcRecordset::Close() {
  CheckOpen();
  // Set first, so that the recordset is closed even when the flush throws. A row begun without
  // Update is not sent.
  open_ = false;
  // The rows added here reach the server now, so that a refused one fails this call.
  if (session_->IsOpen()) session_->Flush();
}

}  // namespace vesk::odbc
