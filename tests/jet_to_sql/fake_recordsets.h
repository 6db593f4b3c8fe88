/*
 * Source plays the table being read and Target the table being filled. Source builds its fields
 * once and moves only a row number: each SourceField looks through a slot in current_, and
 * MoveNext points the slots at the next row. Target takes a row in a fixed order: AddNew begins
 * it, SetValue on its columns fills it, Update appends it to saved. Each recordset is its own
 * Fields collection, and its fields hold pointers to its members, so a recordset should stay where
 * it was built.
 */
#pragma once

// In-memory recordsets for the row copy: a Jet source with fixed fields and rows, and
// a SQL Server target that records what each saved row had assigned, column by column.
// Name lookups ignore letter case, as both object models' do.

#include <strings.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "dataaccess/ado.h"
#include "dataaccess/dao.h"
#include "platform/error.h"

namespace vesk::routes::fakes {

inline bool SameName(const std::string& a, const std::string& b) {
  return strcasecmp(a.c_str(), b.c_str()) == 0;
}

class SourceField : public dao::Field {
 public:
  SourceField(std::string name, std::int16_t type, const Variant* const* value)
      : name_(std::move(name)), type_(type), value_(value) {}
  std::string Name() const override { return name_; }
  std::int16_t Type() const override { return type_; }
  // The first dereference finds the current row's slot, the second the value. At Eof the slot is
  // null, so callers check Eof() before reading.
  Variant Value() const override { return **value_; }

 private:
  std::string name_;
  std::int16_t type_;
  const Variant* const* value_;
};

class Source : public dao::Recordset, public dao::Fields {
 public:
  struct Column {
    std::string name;
    std::int16_t type;
  };
  Source(std::vector<Column> columns, std::vector<std::vector<Variant>> rows)
      : rows_(std::move(rows)), current_(columns.size(), nullptr) {
    // current_ already has its full size here and is never resized, so the slot addresses given to
    // the fields stay valid.
    for (std::size_t i = 0; i < columns.size(); ++i) {
      fields_.emplace_back(columns[i].name, columns[i].type, &current_[i]);
    }
    // The first row is readable before any MoveNext. With no rows the slots stay null and Eof() is
    // true at once.
    Point();
  }
  long RecordCount() override { return static_cast<long>(rows_.size()); }
  bool Eof() override { return row_ >= rows_.size(); }
  void MoveNext() override {
    ++row_;
    Point();
  }
  dao::Fields& Fields() override { return *this; }
  void Close() override {}

  std::int16_t Count() const override { return static_cast<std::int16_t>(fields_.size()); }
  // A bad index, negative ones included, raises std::out_of_range from at(), not the Error 3265 of
  // the lookup by name.
  dao::Field& Item(std::int16_t index) override { return fields_.at(index); }
  dao::Field& Item(const std::string& name) override {
    for (auto& f : fields_) {
      if (SameName(f.Name(), name)) return f;
    }
    throw Error(3265, "Item not found in this collection: " + name);
  }

 private:
  // Each row needs a value for each column, since the index into the row is unchecked.
  void Point() {
    for (std::size_t i = 0; i < current_.size(); ++i) {
      current_[i] = row_ < rows_.size() ? &rows_[row_][i] : nullptr;
    }
  }
  std::vector<std::vector<Variant>> rows_;
  std::size_t row_ = 0;
  std::vector<const Variant*> current_;
  std::vector<SourceField> fields_;
};

// A saved row: the columns that were assigned, by their name as the target has it.
using SavedRow = std::map<std::string, Variant>;

class Target : public ado::Recordset, public ado::Fields {
 public:
  explicit Target(std::vector<std::string> columns) {
    for (auto& name : columns) columns_.emplace_back(std::move(name), this);
  }
  void Open(const std::string&, int, int, long) override {}
  long RecordCount() override { return static_cast<long>(saved.size()); }
  // The target is for adding only; tests read the result from saved.
  bool Eof() override { return true; }
  void MoveNext() override {}
  // A row begun earlier but not updated is discarded.
  void AddNew() override { pending_.emplace(); }
  void Update() override {
    if (!pending_) throw Error(3219, "Update without AddNew");
    saved.push_back(*pending_);
    // Ends the row, so a second Update without a new AddNew raises 3219.
    pending_.reset();
  }
  ado::Fields& Fields() override { return *this; }
  void Close() override {}
  int State() const override { return ado::adStateOpen; }

  std::int16_t Count() const override { return static_cast<std::int16_t>(columns_.size()); }
  ado::Field& Item(std::int16_t index) override { return columns_.at(index); }
  ado::Field& Item(const std::string& name) override {
    for (auto& c : columns_) {
      if (SameName(c.Name(), name)) return c;
    }
    throw Error(3265, "Item cannot be found in the collection: " + name);
  }

  // A column that was never assigned has no entry here, which tells it apart from one assigned
  // Null.
  std::vector<SavedRow> saved;

 private:
  class Column : public ado::Field {
   public:
    Column(std::string name, Target* owner) : name_(std::move(name)), owner_(owner) {}
    std::string Name() const override { return name_; }
    Variant Value() const override { return {}; }
    void SetValue(const Variant& value) override {
      // Assignment needs a row begun by AddNew. Assigning the same column twice keeps the last
      // value.
      if (!owner_->pending_) throw Error(3251, "No row was begun");
      (*owner_->pending_)[name_] = value;
    }

   private:
    std::string name_;
    Target* owner_;
  };
  std::vector<Column> columns_;
  std::optional<SavedRow> pending_;
};

}  // namespace vesk::routes::fakes
