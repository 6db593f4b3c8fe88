#pragma once

// The connection object of the stand-in server: the connection string checked as an
// OLE DB provider would (installed provider, Windows authentication), then a Session.

#include <memory>
#include <string>

#include "dataaccess/ado.h"
#include "dataaccess/sqlserver/server/server.h"
#include "dataaccess/sqlserver/server/session.h"

namespace vesk::sqlserver {

class SqlConnection : public ado::Connection {
 public:
  explicit SqlConnection(ServerOptions options);
  ~SqlConnection() override;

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

  ServerOptions options_;
  std::string connection_string_;
  long command_timeout_ = 30;
  std::shared_ptr<Session> session_;
};

}  // namespace vesk::sqlserver
