/*
 * The wrapping passes down a chain: FaultyEngine opens a FaultyDatabase, which opens a
 * FaultyDaoRecordset, so wrapping the engine is enough to put points on the overridden calls below
 * it. A failure rule throws before the target is called, so the wrapped object never sees that
 * call.
 */
#pragma once

// The Jet object model with a named point around every call that changes or walks data.

#include <memory>
#include <string>

#include "dataaccess/dao_wrapper.h"
#include "tests/fault_injection/points.h"

namespace vesk::fault_injection {

class FaultyDaoRecordset : public dao::RecordsetWrapper {
 public:
  using RecordsetWrapper::RecordsetWrapper;
  // Calls are counted by name across all recordsets: after one loop has called this 10 times, the
  // first call on another recordset is number 11.
  void MoveNext() override {
    AtPoint("dao.MoveNext", [&] { target().MoveNext(); });
  }
  void Close() override {
    AtPoint("dao.Recordset.Close", [&] { target().Close(); });
  }
};

class FaultyDatabase : public dao::DatabaseWrapper {
 public:
  using DatabaseWrapper::DatabaseWrapper;
  void Execute(const std::string& sql) override {
    AtPoint(StatementPoint("dao.Execute", sql), [&] { target().Execute(sql); });
  }
  std::unique_ptr<dao::Recordset> OpenRecordset(const std::string& source,
                                                int options = dao::kDbOptionsDefault) override {
    // AtPoint holds the result until After has run, so a kill "after" finds the recordset open but
    // not yet handed to the caller.
    return AtPoint("dao.OpenRecordset", [&]() -> std::unique_ptr<dao::Recordset> {
      return std::make_unique<FaultyDaoRecordset>(target().OpenRecordset(source, options));
    });
  }
  void Close() override {
    AtPoint("dao.Close", [&] { target().Close(); });
  }
  void BeginTrans() override {
    AtPoint("dao.BeginTrans", [&] { target().BeginTrans(); });
  }
  void CommitTrans() override {
    AtPoint("dao.CommitTrans", [&] { target().CommitTrans(); });
  }
  void Rollback() override {
    AtPoint("dao.Rollback", [&] { target().Rollback(); });
  }
};

class FaultyEngine : public dao::DBEngineWrapper {
 public:
  using DBEngineWrapper::DBEngineWrapper;
  std::unique_ptr<dao::Database> OpenDatabase(const std::string& path,
                                              const std::string& connect) override {
    return AtPoint("dao.OpenDatabase", [&]() -> std::unique_ptr<dao::Database> {
      return std::make_unique<FaultyDatabase>(target().OpenDatabase(path, connect));
    });
  }
};

}  // namespace vesk::fault_injection
