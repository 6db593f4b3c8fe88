#pragma once

// The Jet object model with a named point around every call that changes or walks data.

#include <memory>
#include <string>

#include "dataaccess/dao.h"
#include "tests/fault_injection/points.h"

namespace vesk::fault_injection {

template <typename Call>
auto AtPoint(const std::string& name, Call&& call) {
  Before(name);
  if constexpr (std::is_void_v<decltype(call())>) {
    call();
    After(name);
  } else {
    auto result = call();
    After(name);
    return result;
  }
}

class FaultyDaoRecordset : public dao::Recordset {
 public:
  explicit FaultyDaoRecordset(std::unique_ptr<dao::Recordset> inner) : inner_(std::move(inner)) {}
  long RecordCount() override { return inner_->RecordCount(); }
  bool Eof() override { return inner_->Eof(); }
  void MoveNext() override {
    AtPoint("dao.MoveNext", [&] { inner_->MoveNext(); });
  }
  dao::Fields& Fields() override { return inner_->Fields(); }
  void Close() override {
    AtPoint("dao.Recordset.Close", [&] { inner_->Close(); });
  }

 private:
  std::unique_ptr<dao::Recordset> inner_;
};

class FaultyDatabase : public dao::Database {
 public:
  explicit FaultyDatabase(std::unique_ptr<dao::Database> inner) : inner_(std::move(inner)) {}
  dao::TableDefs& TableDefs() override { return inner_->TableDefs(); }
  void Execute(const std::string& sql) override {
    AtPoint(StatementPoint("dao.Execute", sql), [&] { inner_->Execute(sql); });
  }
  std::unique_ptr<dao::Recordset> OpenRecordset(const std::string& source, int options) override {
    return AtPoint("dao.OpenRecordset", [&]() -> std::unique_ptr<dao::Recordset> {
      return std::make_unique<FaultyDaoRecordset>(inner_->OpenRecordset(source, options));
    });
  }
  void Close() override {
    AtPoint("dao.Close", [&] { inner_->Close(); });
  }
  void BeginTrans() override {
    AtPoint("dao.BeginTrans", [&] { inner_->BeginTrans(); });
  }
  void CommitTrans() override {
    AtPoint("dao.CommitTrans", [&] { inner_->CommitTrans(); });
  }
  void Rollback() override {
    AtPoint("dao.Rollback", [&] { inner_->Rollback(); });
  }

 private:
  std::unique_ptr<dao::Database> inner_;
};

class FaultyEngine : public dao::DBEngine {
 public:
  explicit FaultyEngine(std::unique_ptr<dao::DBEngine> inner) : inner_(std::move(inner)) {}
  std::unique_ptr<dao::Database> OpenDatabase(const std::string& path,
                                              const std::string& connect) override {
    return AtPoint("dao.OpenDatabase", [&]() -> std::unique_ptr<dao::Database> {
      return std::make_unique<FaultyDatabase>(inner_->OpenDatabase(path, connect));
    });
  }

 private:
  std::unique_ptr<dao::DBEngine> inner_;
};

}  // namespace vesk::fault_injection
