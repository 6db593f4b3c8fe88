#include "tds/result_stream.h"

#include "tds/column_codec.h"

namespace vesk::tds {

bool ResultStream::Begin(const std::vector<sqlserver::ResultColumn>& columns) {
  for (const sqlserver::ResultColumn& column : columns) {
    if (column.type.id == sqlserver::TypeId::kUnknown) return false;
  }
  // Declared types go to the wire as they are (WireType reads no row for them).
  const sqlserver::ResultSet described{columns, {}};
  types_.clear();
  for (std::size_t c = 0; c < columns.size(); ++c) types_.push_back(WireType(described, c));
  if (before_columns_) before_columns_();
  WriteColMetadata(writer_.out(), columns, types_);
  begun_ = true;
  rows_ = 0;
  return true;
}

void ResultStream::Row(const std::vector<sqlserver::SqlValue>& row) {
  WriteRow(writer_.out(), types_, row);
  ++rows_;
  writer_.Flush();
}

}  // namespace vesk::tds
