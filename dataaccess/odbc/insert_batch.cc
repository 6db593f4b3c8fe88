#include "dataaccess/odbc/insert_batch.h"

#include <algorithm>

#include "dataaccess/odbc/sql_names.h"

namespace vesk::odbc {

bool InsertBatch::Continues(const std::string& table, const std::vector<Column>& columns) const {
  if (text_.empty() || table != table_ || columns.size() != columns_.size()) return false;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (columns[i].name != columns_[i].name) return false;
  }
  return true;
}

void InsertBatch::Start(const std::string& table, const std::vector<Column>& columns) {
  table_ = table;
  columns_ = columns;
  Clear();
  text_ = "INSERT INTO " + table;
  if (columns.empty()) {
    text_ += " DEFAULT VALUES";
    return;
  }
  text_ += " (";
  std::string markers;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (i > 0) {
      text_ += ", ";
      markers += ", ";
    }
    text_ += DelimitedName(columns[i].name);
    markers += '?';
  }
  text_ += ") VALUES (" + markers + ")";
}

bool InsertBatch::TryAdd(const std::vector<const Variant*>& values) {
  std::vector<Variant> row;
  row.reserve(values.size());
  std::vector<ParameterKind> kinds = kinds_;
  std::vector<std::size_t> widths = widths_;
  std::size_t row_bytes = 0;
  for (std::size_t i = 0; i < values.size(); ++i) {
    row.push_back(ForColumn(*values[i], columns_[i].type));
    const ParameterKind kind = KindOf(row.back());
    if (kind != ParameterKind::kAny) {
      if (kinds[i] != ParameterKind::kAny && kinds[i] != kind) return false;
      kinds[i] = kind;
    }
    widths[i] = std::max(widths[i], WidthOf(row.back(), kinds[i]));
    row_bytes += widths[i];
  }
  if (!rows_.empty() && (rows_.size() + 1) * row_bytes > kMaxArrayBytes) return false;
  kinds_ = std::move(kinds);
  widths_ = std::move(widths);
  rows_.push_back(std::move(row));
  return true;
}

void InsertBatch::Clear() {
  rows_.clear();
  kinds_.assign(columns_.size(), ParameterKind::kAny);
  widths_.assign(columns_.size(), 0);
}

}  // namespace vesk::odbc
