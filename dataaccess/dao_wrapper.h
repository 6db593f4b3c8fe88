#pragma once

// Bases for decorators of the Jet object model: every call goes to the wrapped object
// unless the decorator overrides it, as env::EnvWrapper does for the file layer. A
// decorator overrides the calls it changes and, where it must see the objects that the
// wrapped one hands out (a recordset of a database, a database of an engine), wraps
// those too.
//
// Objects handed out by value (Database, Recordset) are owned by their wrapper; the
// collections and fields a call returns by reference belong to the wrapped object, and
// their wrappers only refer to them.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "dataaccess/collection_wrapper.h"
#include "dataaccess/dao.h"

namespace vesk::dao {

class FieldWrapper : public Field {
 public:
  explicit FieldWrapper(Field& target) : target_(target) {}

  Field& target() const { return target_; }

  std::string Name() const override { return target_.Name(); }
  std::int16_t Type() const override { return target_.Type(); }
  Variant Value() const override { return target_.Value(); }
  StoredValue Stored() const override { return target_.Stored(); }

 private:
  Field& target_;
};

using FieldsWrapper = CollectionWrapper<Fields, Field>;

class TableDefWrapper : public TableDef {
 public:
  explicit TableDefWrapper(TableDef& target) : target_(target) {}

  TableDef& target() const { return target_; }

  std::string Name() const override { return target_.Name(); }
  dao::Fields& Fields() override { return target_.Fields(); }

 private:
  TableDef& target_;
};

using TableDefsWrapper = CollectionWrapper<TableDefs, TableDef>;

class RecordsetWrapper : public Recordset {
 public:
  explicit RecordsetWrapper(std::unique_ptr<Recordset> target) : target_(std::move(target)) {}

  Recordset& target() const { return *target_; }

  long RecordCount() override { return target_->RecordCount(); }
  bool Eof() override { return target_->Eof(); }
  void MoveNext() override { target_->MoveNext(); }
  dao::Fields& Fields() override { return target_->Fields(); }
  void Close() override { target_->Close(); }

 private:
  std::unique_ptr<Recordset> target_;
};

class DatabaseWrapper : public Database {
 public:
  explicit DatabaseWrapper(std::unique_ptr<Database> target) : target_(std::move(target)) {}

  Database& target() const { return *target_; }

  dao::TableDefs& TableDefs() override { return target_->TableDefs(); }
  void Execute(const std::string& sql) override { target_->Execute(sql); }
  std::unique_ptr<Recordset> OpenRecordset(const std::string& source,
                                           int options = kDbOptionsDefault) override {
    return target_->OpenRecordset(source, options);
  }
  void Close() override { target_->Close(); }
  void BeginTrans() override { target_->BeginTrans(); }
  void CommitTrans() override { target_->CommitTrans(); }
  void Rollback() override { target_->Rollback(); }

 private:
  std::unique_ptr<Database> target_;
};

class DBEngineWrapper : public DBEngine {
 public:
  explicit DBEngineWrapper(std::unique_ptr<DBEngine> target) : target_(std::move(target)) {}

  DBEngine& target() const { return *target_; }

  std::unique_ptr<Database> OpenDatabase(const std::string& path,
                                         const std::string& connect) override {
    return target_->OpenDatabase(path, connect);
  }

 private:
  std::unique_ptr<DBEngine> target_;
};

}  // namespace vesk::dao
