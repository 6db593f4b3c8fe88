#include "dataaccess/odbc/session.h"

#include <sqlext.h>

#include <algorithm>

#include "dataaccess/ado_provider_errors.h"
#include "dataaccess/odbc/diagnostics.h"
#include "dataaccess/odbc/statement.h"

namespace vesk::odbc {

namespace {

// Keeps the diagnostics of the first failing call of a statement. A call that succeeds
// "with information" may still carry a statement's error from the middle of a batch.
void Note(SQLRETURN rc, SQLHSTMT stmt, std::vector<Diagnostic>& failure) {
  if (!failure.empty() || (rc != SQL_ERROR && rc != SQL_SUCCESS_WITH_INFO)) return;
  std::vector<Diagnostic> diagnostics = ReadDiagnostics(SQL_HANDLE_STMT, stmt);
  if (rc == SQL_SUCCESS_WITH_INFO) {
    const bool any_error =
        std::any_of(diagnostics.begin(), diagnostics.end(),
                    [](const Diagnostic& d) { return !d.state.starts_with("01"); });
    if (!any_error) return;
  }
  failure = std::move(diagnostics);
  if (failure.empty()) failure.push_back({"HY000", 0, "The statement failed."});
}

// More failing statements in a row than any batch of this program holds.
constexpr int kMaxErrorsInARow = 10000;

}  // namespace

Session::Session() {
  Check(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_), SQL_HANDLE_ENV, env_,
        "Allocating the ODBC environment");
  Check(SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0),
        SQL_HANDLE_ENV, env_, "Choosing ODBC 3");
}

Session::~Session() {
  try {
    Disconnect();
  } catch (...) {
  }
  // The sender may still hold the connection when Disconnect failed early.
  sender_.reset();
  if (dbc_ != SQL_NULL_HANDLE) SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
  if (env_ != SQL_NULL_HANDLE) SQLFreeHandle(SQL_HANDLE_ENV, env_);
}

void Session::Connect(const std::string& odbc_string) {
  if (dbc_ == SQL_NULL_HANDLE) {
    Check(SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_), SQL_HANDLE_ENV, env_,
          "Allocating a connection");
  }
  std::string text = odbc_string;
  const SQLRETURN rc = SQLDriverConnect(dbc_, nullptr, reinterpret_cast<SQLCHAR*>(text.data()),
                                        static_cast<SQLSMALLINT>(text.size()), nullptr, 0, nullptr,
                                        SQL_DRIVER_NOPROMPT);
  // The string holds the password: it is wiped before anything can report it.
  std::fill(text.begin(), text.end(), '\0');
  const std::vector<Diagnostic> diagnostics = ReadDiagnostics(SQL_HANDLE_DBC, dbc_);
  // unixODBC reports a driver library it cannot open as a warning of a call that fails.
  if (!SQL_SUCCEEDED(rc) || DriverMissing(diagnostics)) {
    if (SQL_SUCCEEDED(rc)) SQLDisconnect(dbc_);
    throw ToError(diagnostics, "[DBNETLIB] SQL Server does not exist or access denied.");
  }
  connected_ = true;
  in_transaction_ = false;
}

void Session::Disconnect() {
  // A batch that failed is still reported once the connection is gone: outside a
  // transaction its rows are simply not there.
  std::exception_ptr failure = failed_batch_;
  if (sender_) {
    if (std::exception_ptr sent = sender_->Wait()) failure = sent;
  }
  DropBatches();
  sender_.reset();
  if (IsOpen()) {
    if (in_transaction_) {
      // The server rolls back what a closed connection left open; this only says so first.
      SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_ROLLBACK);
      in_transaction_ = false;
    }
    SQLDisconnect(dbc_);
    connected_ = false;
  }
  if (failure) std::rethrow_exception(failure);
}

void Session::SetCommandTimeout(long seconds) {
  Settle();
  timeout_ = seconds;
}

void Session::Settle() {
  if (sender_) {
    if (std::exception_ptr failure = sender_->Wait()) failed_batch_ = failure;
  }
  if (!failed_batch_) return;
  // The rows added after the failed batch are never sent.
  batch_.Clear();
  const std::exception_ptr failure = failed_batch_;
  if (!in_transaction_) failed_batch_ = nullptr;
  std::rethrow_exception(failure);
}

void Session::DropBatches() {
  if (sender_) sender_->Wait();
  failed_batch_ = nullptr;
  batch_.Clear();
}

void Session::Flush() {
  Settle();
  if (batch_.Empty()) return;
  try {
    Run(batch_.Take(), nullptr);
  } catch (...) {
    if (in_transaction_) failed_batch_ = std::current_exception();
    throw;
  }
}

void Session::SendFullBatch() {
  if (failed_batch_) Settle();
  if (batch_.Empty()) return;
  if (!sender_) {
    sender_ =
        std::make_unique<BatchSender>([this](const std::string& text) { Run(text, nullptr); });
  }
  if (std::exception_ptr failure = sender_->Queue(batch_.Take())) {
    failed_batch_ = failure;
    Settle();
  }
}

void Session::Execute(const std::string& text, const std::function<void(SQLHSTMT)>& on_result) {
  Flush();
  Run(text, on_result);
}

void Session::Run(const std::string& text, const std::function<void(SQLHSTMT)>& on_result) {
  Statement stmt(dbc_);
  SQLSetStmtAttr(stmt.get(), SQL_ATTR_QUERY_TIMEOUT,
                 reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(timeout_)), 0);
  std::vector<Diagnostic> failure;
  SQLRETURN rc =
      SQLExecDirect(stmt.get(), reinterpret_cast<SQLCHAR*>(const_cast<char*>(text.data())),
                    static_cast<SQLINTEGER>(text.size()));
  Note(rc, stmt.get(), failure);
  bool read = false;
  int errors_in_a_row = 0;
  // Every result is read to its end: a batch's later errors (a refused RESTORE's 3013
  // after its informational messages) arrive only there.
  while (rc != SQL_NO_DATA && rc != SQL_INVALID_HANDLE) {
    if (SQL_SUCCEEDED(rc) && !read && on_result && failure.empty()) {
      SQLSMALLINT columns = 0;
      SQLNumResultCols(stmt.get(), &columns);
      if (columns > 0) {
        read = true;
        on_result(stmt.get());
      }
    }
    rc = SQLMoreResults(stmt.get());
    Note(rc, stmt.get(), failure);
    // A driver that keeps failing without moving on would hold the run here for ever.
    errors_in_a_row = rc == SQL_ERROR ? errors_in_a_row + 1 : 0;
    if (errors_in_a_row > kMaxErrorsInARow) break;
    // A connection that is gone, or a statement cancelled at its timeout, has nothing
    // more to read.
    if (rc == SQL_ERROR &&
        (failure.front().state.starts_with("08") || failure.front().state.starts_with("HYT"))) {
      break;
    }
  }
  if (!failure.empty()) throw ToError(failure, "The statement failed.");
}

void Session::SetAutocommit(bool on) {
  Check(SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT,
                          reinterpret_cast<SQLPOINTER>(on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF),
                          SQL_IS_UINTEGER),
        SQL_HANDLE_DBC, dbc_, "Setting autocommit");
}

void Session::EndTransaction(SQLSMALLINT completion) {
  in_transaction_ = false;
  const SQLRETURN rc = SQLEndTran(SQL_HANDLE_DBC, dbc_, completion);
  std::vector<Diagnostic> failure;
  if (!SQL_SUCCEEDED(rc)) failure = ReadDiagnostics(SQL_HANDLE_DBC, dbc_);
  // Back to one transaction a statement, whatever the end of this one was: RESTORE and
  // the next route's statements run outside any transaction.
  SetAutocommit(true);
  if (!SQL_SUCCEEDED(rc)) throw ToError(failure, "Ending the transaction failed.");
}

void Session::BeginTransaction() {
  if (in_transaction_) {
    throw Error(ado::hresult::kTransactionExists,
                "Only one transaction can be active on this session.");
  }
  Flush();
  SetAutocommit(false);
  in_transaction_ = true;
}

void Session::CommitTransaction() {
  if (!in_transaction_) {
    throw Error(ado::hresult::kNoTransaction, "No transaction is active.");
  }
  // A refused row fails here and leaves the transaction open for the caller to roll back.
  Flush();
  EndTransaction(SQL_COMMIT);
}

void Session::RollbackTransaction() {
  if (!in_transaction_) {
    throw Error(ado::hresult::kNoTransaction, "No transaction is active.");
  }
  // Rows not yet sent, and a batch that failed, belong to the transaction that ends here.
  DropBatches();
  EndTransaction(SQL_ROLLBACK);
}

}  // namespace vesk::odbc
