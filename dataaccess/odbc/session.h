#pragma once

// One ODBC connection and what its connection and recordsets share: the command timeout,
// the transaction, and the rows added but not yet sent.

#include <sql.h>

#include <functional>
#include <string>
#include <vector>

#include "dataaccess/odbc/insert_batch.h"

namespace vesk::odbc {

class Session {
 public:
  Session();
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Throws 3706 when the driver manager cannot find or load the driver.
  void Connect(const std::string& odbc_string);
  bool IsOpen() const { return dbc_ != SQL_NULL_HANDLE && connected_; }
  // Rolls back an open transaction (the server would when the connection goes) and
  // disconnects; added rows not yet sent are dropped.
  void Disconnect();

  void SetCommandTimeout(long seconds) { timeout_ = seconds; }

  // Sends the added rows, then runs `text` and drains every result; the first failure
  // is thrown once all results are read. `on_result`, when given, reads the first result
  // set from the statement before it is drained.
  void Execute(const std::string& text, const std::function<void(SQLHSTMT)>& on_result = nullptr);

  // Rows an updatable recordset added; sent in multi-row INSERTs.
  InsertBatch& batch() { return batch_; }
  void Flush();

  void BeginTransaction();
  void CommitTransaction();
  void RollbackTransaction();

 private:
  void Run(const std::string& text, const std::function<void(SQLHSTMT)>& on_result);
  void SetAutocommit(bool on);
  void EndTransaction(SQLSMALLINT completion);

  SQLHENV env_ = SQL_NULL_HANDLE;
  SQLHDBC dbc_ = SQL_NULL_HANDLE;
  bool connected_ = false;
  bool in_transaction_ = false;
  long timeout_ = 30;
  InsertBatch batch_;
};

}  // namespace vesk::odbc
