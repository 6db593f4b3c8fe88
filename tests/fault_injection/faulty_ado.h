#pragma once

// The SQL Server object model with a named point around every call that reaches the
// server, and a command timeout that a test may shorten.

#include <memory>
#include <optional>
#include <string>

#include "dataaccess/ado.h"
#include "tests/fault_injection/faulty_dao.h"
#include "tests/fault_injection/points.h"

namespace vesk::fault_injection {

class FaultyAdoRecordset : public ado::Recordset {
 public:
  explicit FaultyAdoRecordset(std::unique_ptr<ado::Recordset> inner) : inner_(std::move(inner)) {}
  void Open(const std::string& source, int cursor_type, int lock_type, long options) override {
    AtPoint("ado.Recordset.Open", [&] { inner_->Open(source, cursor_type, lock_type, options); });
  }
  long RecordCount() override { return inner_->RecordCount(); }
  bool Eof() override { return inner_->Eof(); }
  void MoveNext() override {
    AtPoint("ado.MoveNext", [&] { inner_->MoveNext(); });
  }
  void AddNew() override {
    AtPoint("ado.AddNew", [&] { inner_->AddNew(); });
  }
  void Update() override {
    AtPoint("ado.Update", [&] { inner_->Update(); });
  }
  ado::Fields& Fields() override { return inner_->Fields(); }
  void Close() override {
    AtPoint("ado.Recordset.Close", [&] { inner_->Close(); });
  }
  int State() const override { return inner_->State(); }

 private:
  std::unique_ptr<ado::Recordset> inner_;
};

class FaultyConnection : public ado::Connection {
 public:
  // `timeout`: the command timeout in seconds that replaces whatever the run sets.
  FaultyConnection(std::unique_ptr<ado::Connection> inner, std::optional<long> timeout)
      : inner_(std::move(inner)), timeout_(timeout) {}
  void SetConnectionString(const std::string& text) override { inner_->SetConnectionString(text); }
  std::string ConnectionString() const override { return inner_->ConnectionString(); }
  void SetCommandTimeout(long seconds) override {
    inner_->SetCommandTimeout(timeout_.value_or(seconds));
  }
  long CommandTimeout() const override { return inner_->CommandTimeout(); }
  void Open(const std::string& connection_string, const std::string& user,
            const std::string& password, long options) override {
    AtPoint("ado.Open", [&] { inner_->Open(connection_string, user, password, options); });
  }
  void Execute(const std::string& text, long options) override {
    AtPoint(StatementPoint("ado.Execute", text), [&] { inner_->Execute(text, options); });
  }
  int State() const override { return inner_->State(); }
  void Close() override {
    AtPoint("ado.Close", [&] { inner_->Close(); });
  }
  void BeginTrans() override {
    AtPoint("ado.BeginTrans", [&] { inner_->BeginTrans(); });
  }
  void CommitTrans() override {
    AtPoint("ado.CommitTrans", [&] { inner_->CommitTrans(); });
  }
  void RollbackTrans() override {
    AtPoint("ado.RollbackTrans", [&] { inner_->RollbackTrans(); });
  }
  std::unique_ptr<ado::Recordset> CreateRecordset() override {
    return std::make_unique<FaultyAdoRecordset>(inner_->CreateRecordset());
  }

 private:
  std::unique_ptr<ado::Connection> inner_;
  std::optional<long> timeout_;
};

}  // namespace vesk::fault_injection
