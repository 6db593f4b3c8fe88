#pragma once

// Where a recordset of the ADO-like model stands, the same in every implementation:
// closed or open; on one of the rows its query read, past the last of them (EOF), on a
// new row between AddNew and Update, or on the row it added last. Each call of the model
// checks its state here and fails with ADO's own error (ado_errors.h); the rows, their
// values and how a row is added are the implementation's.

#include <cstddef>

namespace vesk::ado {

class RecordsetCursor {
 public:
  bool open() const { return open_; }
  bool updatable() const { return updatable_; }
  // Between AddNew and Update.
  bool adding() const { return adding_; }
  // On the row being added or on the one added last, whose values the recordset holds.
  bool OnNewRow() const { return adding_ || on_added_; }

  void CheckOpen() const {
    if (!open_) ThrowClosed();
  }
  // Open's checks, before the recordset runs its source.
  void CheckOpenCall(bool connection_open, int cursor_type, int lock_type) const;
  // The source ran and read `rows` rows; the recordset stands on the first and, when
  // `updatable`, adds rows.
  void Opened(std::size_t rows, bool updatable);
  void Close();

  long RecordCount() const {
    CheckOpen();
    return static_cast<long>(rows_) + added_;
  }
  bool Eof() const {
    CheckOpen();
    return !adding_ && !on_added_ && position_ >= rows_;
  }
  // The current row of those read; past the last one there is none.
  std::size_t CurrentRow() const {
    if (position_ >= rows_) ThrowNoCurrentRecord();
    return position_;
  }
  // Once a row begun is added (MoveNext saves it first): from the row added last to EOF,
  // else to the next row read.
  void MoveNext();

  // AddNew's and Update's first check.
  void CheckUpdatable() const {
    if (!updatable_) ThrowNotUpdatable();
  }
  void BeginNew() {
    adding_ = true;
    on_added_ = false;
  }
  // Before a field is assigned: only the row begun by AddNew takes values. Inline, as
  // every field assignment of a row copy passes here.
  void CheckAssignable() const {
    if (!updatable_ || !adding_) ThrowNotAssignable();
  }
  void RowAdded() {
    adding_ = false;
    on_added_ = true;
    ++added_;
  }

 private:
  [[noreturn]] static void ThrowClosed();
  [[noreturn]] static void ThrowNoCurrentRecord();
  [[noreturn]] static void ThrowNotUpdatable();
  [[noreturn]] void ThrowNotAssignable() const;

  bool open_ = false;
  bool updatable_ = false;
  std::size_t rows_ = 0;      // read by the source
  std::size_t position_ = 0;  // among them; rows_ is EOF
  long added_ = 0;
  bool adding_ = false;
  bool on_added_ = false;
};

}  // namespace vesk::ado
