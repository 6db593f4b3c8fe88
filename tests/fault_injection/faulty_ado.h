/*
 * Each override runs the wrapped object's method inside AtPoint, which counts the call under its
 * name and may throw or end the process around it. FaultyConnection is the way in: the recordsets
 * it creates come back wrapped as well, so their calls pass through points too. Rules match these
 * names as exact strings, so a renamed point is no longer hit by a rule that uses the old name.
 */
#pragma once

// The SQL Server object model with a named point around every call that reaches the
// server, and a command timeout that a test may shorten.

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "dataaccess/ado_wrapper.h"
#include "tests/fault_injection/points.h"

namespace vesk::fault_injection {

class FaultyAdoRecordset : public ado::RecordsetWrapper {
 public:
  using RecordsetWrapper::RecordsetWrapper;
  void Open(const std::string& source, int cursor_type, int lock_type,
            long options = ado::adCmdUnspecified) override {
    AtPoint("ado.Recordset.Open", [&] { target().Open(source, cursor_type, lock_type, options); });
  }
  void MoveNext() override {
    AtPoint("ado.MoveNext", [&] { target().MoveNext(); });
  }
  void AddNew() override {
    AtPoint("ado.AddNew", [&] { target().AddNew(); });
  }
  void Update() override {
    AtPoint("ado.Update", [&] { target().Update(); });
  }
  void Close() override {
    AtPoint("ado.Recordset.Close", [&] { target().Close(); });
  }
};

class FaultyConnection : public ado::ConnectionWrapper {
 public:
  // `timeout`: the command timeout in seconds that replaces whatever the run sets.
  FaultyConnection(std::unique_ptr<ado::Connection> target, std::optional<long> timeout)
      : ConnectionWrapper(std::move(target)), timeout_(timeout) {}
  // With a timeout_ of 5, a run that asks for 600 gets 5; without one, 600 goes through. The
  // replacement reaches the target only when the run calls this.
  void SetCommandTimeout(long seconds) override {
    target().SetCommandTimeout(timeout_.value_or(seconds));
  }
  void Open(const std::string& connection_string = "", const std::string& user = "",
            const std::string& password = "", long options = ado::adCmdUnspecified) override {
    AtPoint("ado.Open", [&] { target().Open(connection_string, user, password, options); });
  }
  void Execute(const std::string& text, long options = ado::adCmdUnspecified) override {
    AtPoint(StatementPoint("ado.Execute", text), [&] { target().Execute(text, options); });
  }
  void Close() override {
    AtPoint("ado.Close", [&] { target().Close(); });
  }
  void BeginTrans() override {
    AtPoint("ado.BeginTrans", [&] { target().BeginTrans(); });
  }
  // A kill rule ending in "after" stops the process once the commit has returned but before the
  // caller learns of it.
  void CommitTrans() override {
    AtPoint("ado.CommitTrans", [&] { target().CommitTrans(); });
  }
  void RollbackTrans() override {
    AtPoint("ado.RollbackTrans", [&] { target().RollbackTrans(); });
  }
  std::unique_ptr<ado::Recordset> CreateRecordset() override {
    return std::make_unique<FaultyAdoRecordset>(target().CreateRecordset());
  }

 private:
  std::optional<long> timeout_;
};

}  // namespace vesk::fault_injection
