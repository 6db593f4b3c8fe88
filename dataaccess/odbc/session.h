#pragma once

// One ODBC connection and what its connection and recordsets share: the command timeout,
// the transaction, and the rows added but not yet sent.

#include <sql.h>

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dataaccess/odbc/batch_sender.h"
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
  // disconnects; added rows not yet sent are dropped, a batch in flight is waited for, and
  // the error of a failed batch not yet ended by RollbackTrans is raised afterwards.
  void Disconnect();

  // Waits for the batch in flight first: the sender reads the timeout.
  void SetCommandTimeout(long seconds);

  // Sends the added rows, then runs `text` and drains every result; the first failure
  // is thrown once all results are read. `on_result`, when given, reads the first result
  // set from the statement before it is drained.
  void Execute(const std::string& text, const std::function<void(SQLHSTMT)>& on_result = nullptr);

  // Rows an updatable recordset added; sent in multi-row INSERTs.
  InsertBatch& batch() { return batch_; }
  // Sends the added rows and waits for them.
  void Flush();
  // Hands the full batch to the sender, once no other batch waits behind the one in
  // flight; a failure is raised by a later call that needs the connection.
  void SendFullBatch();

  void BeginTransaction();
  void CommitTransaction();
  void RollbackTransaction();

 private:
  void Run(const std::string& text, const std::function<void(SQLHSTMT)>& on_result);
  // Waits for the batch in flight; raises a failed batch's error (see failed_batch_).
  void Settle();
  // Waits for the batch in flight and forgets any failed batch: the transaction it
  // belonged to, or the connection, ends.
  void DropBatches();
  void SetAutocommit(bool on);
  void EndTransaction(SQLSMALLINT completion);

  SQLHENV env_ = SQL_NULL_HANDLE;
  SQLHDBC dbc_ = SQL_NULL_HANDLE;
  bool connected_ = false;
  bool in_transaction_ = false;
  long timeout_ = 30;
  InsertBatch batch_;
  // The error of a batch of added rows that failed. Inside a transaction it is raised by
  // every call until RollbackTrans, so that nothing more is sent and the transaction can
  // never be committed without those rows; outside one, it is raised once.
  std::exception_ptr failed_batch_;
  // Started with the first full batch; ends with the connection.
  std::unique_ptr<BatchSender> sender_;
};

}  // namespace vesk::odbc
