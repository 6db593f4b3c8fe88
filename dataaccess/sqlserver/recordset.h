#pragma once

// The recordset of the stand-in server. A read-only recordset holds the rows of its
// query. An updatable one (any lock type but read-only, on a SELECT of one base table)
// adds rows: AddNew, field assignments converted at once to the column's type, and Update,
// which inserts the row through a prepared INSERT kept per set of assigned columns, so
// that copying many rows parses no SQL per row.

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "dataaccess/ado.h"
#include "dataaccess/sqlserver/session.h"
#include "dataaccess/sqlserver/stored_assign.h"

namespace vesk::sqlserver {

class SqlRecordset;

class SqlField : public ado::Field {
 public:
  SqlField(SqlRecordset& owner, int index) : owner_(owner), index_(index) {}
  std::string Name() const override;
  Variant Value() const override;
  void SetValue(const Variant& value) override;
  // A Jet field's stored value goes into the row as it is where that gives what SetValue
  // would (stored_assign.h); any other value takes SetValue.
  void SetValueFrom(const dao::Field& field) override;

 private:
  SqlRecordset& owner_;
  int index_;
  // The plan for the stored form last seen: a row copy gives each field one source field.
  StoredForm planned_form_ = StoredForm::kNone;
  StoredPlan plan_;
};

class SqlFields : public ado::Fields {
 public:
  explicit SqlFields(SqlRecordset& owner) : owner_(owner) {}
  std::int16_t Count() const override;
  ado::Field& Item(std::int16_t index) override;
  ado::Field& Item(const std::string& name) override;

 private:
  SqlRecordset& owner_;
};

class SqlRecordset : public ado::Recordset {
 public:
  explicit SqlRecordset(std::shared_ptr<Session> session);
  ~SqlRecordset() override;

  void Open(const std::string& source, int cursor_type, int lock_type,
            long options = ado::adCmdUnspecified) override;
  long RecordCount() override;
  bool Eof() override;
  void MoveNext() override;
  void AddNew() override;
  void Update() override;
  ado::Fields& Fields() override;
  void Close() override;
  int State() const override;

 private:
  friend class SqlField;
  friend class SqlFields;

  struct CaseInsensitiveHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const;
  };
  struct CaseInsensitiveEqual {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const;
  };
  struct CachedInsert {
    std::vector<char> assigned;
    SqliteStatement statement;
  };

  void CheckOpen() const;
  // Inline: every field assignment of a row copy passes here.
  void CheckUsable() const {
    if (!open_ || !session_->IsOpen() || session_->epoch() != epoch_) ThrowUnusable();
  }
  [[noreturn]] void ThrowUnusable() const;
  Variant FieldValue(int index) const;
  void SetFieldValue(int index, const Variant& value);
  StoredPlan PlanFieldStored(int index, StoredForm form) const;
  // False, with nothing changed, for a value the plan does not take.
  bool SetFieldStored(int index, const StoredPlan& plan, sqlite3_value* value);
  // Inline, as CheckUsable: every field assignment of a row copy passes here.
  void CheckAssignable() const {
    CheckUsable();
    if (!updatable_ || !adding_) ThrowNotAssignable();
  }
  [[noreturn]] void ThrowNotAssignable() const;
  SqliteStatement& InsertFor(const std::vector<char>& assigned);
  void Reset();

  std::shared_ptr<Session> session_;
  std::uint64_t epoch_ = 0;
  bool open_ = false;

  std::vector<ResultColumn> columns_;
  std::vector<std::vector<SqlValue>> rows_;
  std::unordered_map<std::string, int, CaseInsensitiveHash, CaseInsensitiveEqual> by_name_;
  std::vector<std::unique_ptr<SqlField>> fields_;
  SqlFields fields_collection_{*this};
  std::size_t position_ = 0;
  long added_rows_ = 0;

  // Adding rows.
  bool updatable_ = false;
  TableInfo table_;
  std::vector<int> table_column_;  // field -> column of table_
  std::vector<int> timestamp_fields_;
  bool adding_ = false;    // between AddNew and Update
  bool on_added_ = false;  // the row last added is the current row
  std::vector<SqlValue> edit_;
  std::vector<char> assigned_;
  std::vector<std::optional<Error>> failed_;
  bool any_failed_ = false;  // whether failed_ holds any failure, so a clean row skips it
  std::vector<CachedInsert> inserts_;
  CachedInsert* last_insert_ = nullptr;
};

}  // namespace vesk::sqlserver
