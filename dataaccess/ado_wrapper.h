#pragma once

// Bases for decorators of the SQL Server object model: every call goes to the wrapped
// object unless the decorator overrides it, as env::EnvWrapper does for the file layer.
// A decorator that must see the recordsets of a connection overrides CreateRecordset and
// wraps what it returns.
//
// Connections and recordsets are owned by their wrapper; fields belong to the wrapped
// recordset, and their wrappers only refer to them.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "dataaccess/ado.h"
#include "dataaccess/collection_wrapper.h"

namespace vesk::ado {

class FieldWrapper : public Field {
 public:
  explicit FieldWrapper(Field& target) : target_(target) {}

  Field& target() const { return target_; }

  std::string Name() const override { return target_.Name(); }
  Variant Value() const override { return target_.Value(); }
  void SetValue(const Variant& value) override { target_.SetValue(value); }
  void SetValueFrom(const dao::Field& field) override { target_.SetValueFrom(field); }

 private:
  Field& target_;
};

using FieldsWrapper = CollectionWrapper<Fields, Field>;

class RecordsetWrapper : public Recordset {
 public:
  explicit RecordsetWrapper(std::unique_ptr<Recordset> target) : target_(std::move(target)) {}

  Recordset& target() const { return *target_; }

  void Open(const std::string& source, int cursor_type, int lock_type,
            long options = adCmdUnspecified) override {
    target_->Open(source, cursor_type, lock_type, options);
  }
  long RecordCount() override { return target_->RecordCount(); }
  bool Eof() override { return target_->Eof(); }
  void MoveNext() override { target_->MoveNext(); }
  void AddNew() override { target_->AddNew(); }
  void Update() override { target_->Update(); }
  ado::Fields& Fields() override { return target_->Fields(); }
  void Close() override { target_->Close(); }
  int State() const override { return target_->State(); }

 private:
  std::unique_ptr<Recordset> target_;
};

class ConnectionWrapper : public Connection {
 public:
  explicit ConnectionWrapper(std::unique_ptr<Connection> target) : target_(std::move(target)) {}

  Connection& target() const { return *target_; }

  void SetConnectionString(const std::string& text) override { target_->SetConnectionString(text); }
  std::string ConnectionString() const override { return target_->ConnectionString(); }
  void SetCommandTimeout(long seconds) override { target_->SetCommandTimeout(seconds); }
  long CommandTimeout() const override { return target_->CommandTimeout(); }
  void Open(const std::string& connection_string = "", const std::string& user = "",
            const std::string& password = "", long options = adCmdUnspecified) override {
    target_->Open(connection_string, user, password, options);
  }
  void Execute(const std::string& text, long options = adCmdUnspecified) override {
    target_->Execute(text, options);
  }
  int State() const override { return target_->State(); }
  void Close() override { target_->Close(); }
  void BeginTrans() override { target_->BeginTrans(); }
  void CommitTrans() override { target_->CommitTrans(); }
  void RollbackTrans() override { target_->RollbackTrans(); }
  std::unique_ptr<Recordset> CreateRecordset() override { return target_->CreateRecordset(); }

 private:
  std::unique_ptr<Connection> target_;
};

}  // namespace vesk::ado
