#pragma once

// The ADO-like recordset over ODBC. A query's rows are read through a forward cursor to
// their end when it opens, so that RecordCount is exact and the connection is free for
// the next statement. A recordset on one table that may change adds its rows through the
// session's batch of multi-row INSERTs.

#include <sql.h>

#include <memory>
#include <string>
#include <vector>

#include "dataaccess/ado.h"
#include "dataaccess/ado_cursor.h"
#include "dataaccess/ado_field_names.h"
#include "dataaccess/odbc/result_columns.h"
#include "dataaccess/odbc/session.h"

namespace vesk::odbc {

class OdbcRecordset;

class OdbcField final : public ado::Field {
 public:
  OdbcField(OdbcRecordset& owner, std::size_t index) : owner_(owner), index_(index) {}
  std::string Name() const override;
  Variant Value() const override;
  void SetValue(const Variant& value) override;

 private:
  OdbcRecordset& owner_;
  std::size_t index_;
};

class OdbcFields final : public ado::Fields {
 public:
  explicit OdbcFields(OdbcRecordset& owner) : owner_(owner) {}
  std::int16_t Count() const override;
  ado::Field& Item(std::int16_t index) override;
  ado::Field& Item(const std::string& name) override;

 private:
  OdbcRecordset& owner_;
};

class OdbcRecordset final : public ado::Recordset {
 public:
  explicit OdbcRecordset(std::shared_ptr<Session> session);

  void Open(const std::string& source, int cursor_type, int lock_type, long options) override;
  long RecordCount() override;
  bool Eof() override;
  void MoveNext() override;
  void AddNew() override;
  void Update() override;
  ado::Fields& Fields() override { return fields_; }
  void Close() override;
  int State() const override { return cursor_.open() ? ado::adStateOpen : ado::adStateClosed; }

 private:
  friend class OdbcField;
  friend class OdbcFields;

  Variant FieldValue(std::size_t index) const;
  void SetFieldValue(std::size_t index, const Variant& value);

  std::shared_ptr<Session> session_;
  OdbcFields fields_{*this};
  ado::RecordsetCursor cursor_;
  std::vector<ResultColumn> columns_;
  std::vector<std::unique_ptr<OdbcField>> field_objects_;
  ado::FieldNames by_name_;
  std::vector<std::vector<Variant>> rows_;
  // The table rows are added to, as written in the source; empty when read-only.
  std::string table_;
  // The added row's values, and which of them were assigned.
  std::vector<Variant> edit_;
  std::vector<bool> assigned_;
  // The assigned fields of the row being added and of the rows before it, with the
  // batch's columns made from the latter; kept to spare a row copy's rows their making.
  std::vector<std::size_t> indexes_;
  std::vector<std::size_t> batch_indexes_;
  std::vector<InsertBatch::Column> batch_columns_;
  std::vector<const Variant*> values_;
};

}  // namespace vesk::odbc
