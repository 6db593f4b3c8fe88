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
  row_markers_.clear();
  if (columns.empty()) {
    // DEFAULT VALUES adds one row a statement.
    text_ += " DEFAULT VALUES";
    max_rows_ = kMaxRows;
    return;
  }
  text_ += " (";
  row_markers_.assign(1, '(');
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (i > 0) {
      text_ += ", ";
      row_markers_ += ", ";
    }
    text_ += DelimitedName(columns[i].name);
    row_markers_ += '?';
  }
  text_ += ") VALUES ";
  row_markers_ += ')';
  max_rows_ = std::clamp<std::size_t>(kMaxParameters / columns.size(), 1, kMaxRows);
}

std::string InsertBatch::Statement() const {
  if (columns_.empty()) return text_;
  std::string text = text_;
  text.reserve(text.size() + rows_.size() * (row_markers_.size() + 2));
  for (std::size_t r = 0; r < rows_.size(); ++r) {
    if (r > 0) text += ", ";
    text += row_markers_;
  }
  return text;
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
