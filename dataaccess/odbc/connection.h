#pragma once

// The ADO-like connection over ODBC: the run's OLE DB string is kept as it was built and
// translated into the driver's string at Open.

#include <memory>
#include <string>

#include "dataaccess/ado.h"
#include "dataaccess/odbc/session.h"
#include "dataaccess/odbc/settings.h"

namespace vesk::odbc {

class OdbcConnection final : public ado::Connection {
 public:
  explicit OdbcConnection(OdbcSettings settings);

  void SetConnectionString(const std::string& text) override;
  std::string ConnectionString() const override { return connection_string_; }
  void SetCommandTimeout(long seconds) override;
  long CommandTimeout() const override { return command_timeout_; }
  void Open(const std::string& connection_string, const std::string& user,
            const std::string& password, long options) override;
  void Execute(const std::string& text, long options) override;
  int State() const override;
  void Close() override;
  void BeginTrans() override;
  void CommitTrans() override;
  void RollbackTrans() override;
  std::unique_ptr<ado::Recordset> CreateRecordset() override;

 private:
  void CheckOpen() const;

  OdbcSettings settings_;
  std::string connection_string_;
  long command_timeout_ = 30;
  std::shared_ptr<Session> session_;
};

}  // namespace vesk::odbc
