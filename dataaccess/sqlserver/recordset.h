#pragma once

// The recordset of the stand-in server. A read-only recordset holds the rows of its
// query. An updatable one (any lock type but read-only, on a SELECT of one base table)
// adds rows: AddNew, field assignments converted at once to the column's type, and Update,
// which inserts the row through a prepared INSERT kept per set of assigned columns, so
// that copying many rows parses no SQL per row.

#include <memory>
#include <string>
#include <vector>

#include "dataaccess/ado.h"
#include "dataaccess/ado_cursor.h"
#include "dataaccess/ado_field_names.h"
#include "dataaccess/sqlserver/server/session.h"
#include "dataaccess/sqlserver/values/stored_assign.h"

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

  struct CachedInsert {
    std::vector<char> assigned;
    SqliteStatement statement;
  };

  // Inline: every field assignment of a row copy passes here.
  void CheckUsable() const {
    if (!cursor_.open() || !session_->IsOpen() || session_->epoch() != epoch_) ThrowUnusable();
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
    cursor_.CheckAssignable();
  }
  SqliteStatement& InsertFor(const std::vector<char>& assigned);
  void Reset();

  std::shared_ptr<Session> session_;
  std::uint64_t epoch_ = 0;
  ado::RecordsetCursor cursor_;

  std::vector<ResultColumn> columns_;
  std::vector<std::vector<SqlValue>> rows_;
  ado::FieldNames by_name_;
  std::vector<std::unique_ptr<SqlField>> fields_;
  SqlFields fields_collection_{*this};

  // Adding rows.
  TableInfo table_;
  std::vector<int> table_column_;  // field -> column of table_
  std::vector<int> timestamp_fields_;
  std::vector<SqlValue> edit_;
  std::vector<char> assigned_;
  std::vector<std::optional<Error>> failed_;
  bool any_failed_ = false;  // whether failed_ holds any failure, so a clean row skips it
  std::vector<CachedInsert> inserts_;
  CachedInsert* last_insert_ = nullptr;
};

}  // namespace vesk::sqlserver
