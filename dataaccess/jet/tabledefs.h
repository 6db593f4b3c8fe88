#pragma once

// TableDefs of an open database, in the order system_tables.h describes. The collection
// and each TableDef and Field in it stay valid while the database is open: a table made
// or dropped later is picked up by the next call of Database::TableDefs without moving
// the objects handed out before.

#include <memory>
#include <string>
#include <vector>

#include "dataaccess/dao.h"
#include "dataaccess/jet/fields.h"
#include "dataaccess/jet/workspace.h"

namespace vesk::jet {

class JetTableDef : public dao::TableDef {
 public:
  JetTableDef(Workspace& ws, std::string schema, std::string name)
      : ws_(ws), schema_(std::move(schema)), name_(std::move(name)) {}
  std::string Name() const override { return name_; }
  dao::Fields& Fields() override;
  // The fields are read again at the next Fields call.
  void Invalidate() { stale_ = true; }
  // The whole definition, keys, uniques, defaults and indexes included, as Jet DDL that
  // makes the table again (see table_definition.h).
  std::string CreateSql();

 private:
  Workspace& ws_;
  std::string schema_;
  std::string name_;
  bool stale_ = true;
  // Earlier generations are kept so that fields handed out before stay valid.
  std::vector<std::unique_ptr<FieldList>> generations_;
};

class JetTableDefs : public dao::TableDefs {
 public:
  JetTableDefs(Workspace& ws, std::string schema) : ws_(ws), schema_(std::move(schema)) {}
  // Reads the table list again when the file's schema has changed since the last time.
  void Refresh();
  std::int16_t Count() const override;
  dao::TableDef& Item(std::int16_t index) override;
  dao::TableDef& Item(const std::string& name) override;

 private:
  Workspace& ws_;
  std::string schema_;
  long long version_ = -1;
  std::vector<JetTableDef*> order_;
  std::vector<std::unique_ptr<JetTableDef>> all_;  // every definition handed out so far
};

}  // namespace vesk::jet
