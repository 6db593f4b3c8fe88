#include "dataaccess/ado_cursor.h"

#include "dataaccess/ado_errors.h"
#include "dataaccess/ado_provider_errors.h"

namespace vesk::ado {

void RecordsetCursor::ThrowClosed() { throw ObjectClosed(); }

void RecordsetCursor::ThrowNoCurrentRecord() { throw NoCurrentRecord(); }

void RecordsetCursor::ThrowNotUpdatable() { throw NotUpdatable(); }

void RecordsetCursor::ThrowNotAssignable() const {
  if (!updatable_) throw NotUpdatable();
  if (!on_added_ && position_ >= rows_) throw NoCurrentRecord();
  throw Error(adoerr::kNotUpdatable,
              "This recordset adds rows only: call AddNew before assigning field values.");
}

void RecordsetCursor::CheckOpenCall(bool connection_open, int cursor_type, int lock_type) const {
  if (open_) throw ObjectOpen();
  if (!connection_open) throw ConnectionUnusable();
  if (cursor_type < 0 || cursor_type > 3 || lock_type < 1 || lock_type > 4) {
    throw BadArguments(hresult::kUnspecified);
  }
}

void RecordsetCursor::Opened(std::size_t rows, bool updatable) {
  *this = RecordsetCursor();
  rows_ = rows;
  updatable_ = updatable;
  open_ = true;
}

void RecordsetCursor::Close() {
  CheckOpen();
  *this = RecordsetCursor();
}

void RecordsetCursor::MoveNext() {
  CheckOpen();
  if (on_added_) {
    on_added_ = false;
    position_ = rows_;
    return;
  }
  if (position_ >= rows_) throw NoCurrentRecord();
  ++position_;
}

}  // namespace vesk::ado
