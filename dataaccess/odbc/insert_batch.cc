#include "dataaccess/odbc/insert_batch.h"

#include "dataaccess/odbc/sql_literal.h"

namespace vesk::odbc {

bool InsertBatch::Continues(const std::string& table, const std::vector<Column>& columns) const {
  if (!started_ || table != table_ || columns.size() != columns_.size()) return false;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (columns[i].name != columns_[i].name) return false;
  }
  return true;
}

void InsertBatch::Start(const std::string& table, const std::vector<Column>& columns) {
  table_ = table;
  columns_ = columns;
  rows_ = 0;
  started_ = true;
  header_ = "INSERT INTO " + table;
  if (columns.empty()) {
    header_ += " DEFAULT VALUES";
  } else {
    header_ += " (";
    for (std::size_t i = 0; i < columns.size(); ++i) {
      if (i > 0) header_ += ", ";
      header_ += DelimitedName(columns[i].name);
    }
    header_ += ") VALUES ";
  }
  text_ = header_;
}

void InsertBatch::AddRow(const std::vector<const Variant*>& values) {
  if (columns_.empty()) {
    // DEFAULT VALUES adds one row a statement: a second row starts a second statement.
    if (rows_ > 0) text_ += "; INSERT INTO " + table_ + " DEFAULT VALUES";
    ++rows_;
    return;
  }
  // Written in place; a value that cannot be written leaves the kept rows as they were.
  const std::size_t kept = text_.size();
  try {
    text_ += rows_ > 0 ? ",(" : "(";
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (i > 0) text_ += ',';
      AppendLiteral(text_, *values[i], columns_[i].type);
    }
    text_ += ')';
  } catch (...) {
    text_.resize(kept);
    throw;
  }
  ++rows_;
}

std::string InsertBatch::Take() {
  std::string text = std::move(text_);
  // The next rows of the same table go on into a statement of their own, of about the
  // same size: its text is made room for once.
  text_.reserve(text.size());
  text_ = header_;
  rows_ = 0;
  return text;
}

void InsertBatch::Clear() {
  text_.clear();
  header_.clear();
  rows_ = 0;
  started_ = false;
}

}  // namespace vesk::odbc
