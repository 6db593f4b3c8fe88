/*
 * Runs one parsed statement against a session by handing it to the routine for its type.
 * RunStatement resets the changed-row count, checks ROWCOUNT, opens an implicit transaction where
 * the options ask for one, then calls Run, which visits the statement variant. A SELECT goes on to
 * Select, which either fills a ResultSet or feeds a sink row by row. A failure of type Error rolls
 * back an open transaction when XACT_ABORT is on, then reaches the caller unchanged. The session's
 * options are shared state: SET statements write them and later statements read them.
 */
#include "dataaccess/sqlserver/execute/executor.h"

#include "dataaccess/sqlserver/execute/ddl.h"
#include "dataaccess/sqlserver/execute/dml.h"
#include "dataaccess/sqlserver/execute/query.h"
#include "dataaccess/sqlserver/execute/session_options.h"
#include "dataaccess/sqlserver/execute/system_procedures.h"
#include "dataaccess/sqlserver/server/admin.h"

namespace vesk::sqlserver {

namespace {

// Merges the lambdas into one callable, so std::visit picks the handler by the statement's type; a
// statement type that no handler accepts fails to compile.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

void Select(Session& session, const SelectStatement& select, std::vector<ResultSet>& results,
            ResultSink* sink) {
  const SessionOptions& options = session.options();
  Session::ReadScope read(session);
  const CompiledSelect compiled = CompileSelect(session, select);
  // Begin is asked after compiling because it takes the columns; when it returns false, the rows
  // are collected in `results` as if there were no sink.
  if (sink == nullptr || !sink->Begin(compiled.columns)) {
    results.push_back(RunCompiled(session, compiled));
    LimitResult(results.back(), options);
    return;
  }
  // ROWCOUNT and TEXTSIZE cut each row as they cut a whole result: a result of one row
  // at a time, which ROWCOUNT never shortens, and ROWCOUNT's count kept here.
  ResultSet one;
  one.columns = compiled.columns;
  std::int64_t rows = 0;
  StepCompiled(session, compiled, [&](std::vector<SqlValue>& row) {
    one.rows.push_back(std::move(row));
    LimitResult(one, options);
    sink->Row(one.rows.front());
    one.rows.clear();
    // Zero or less means no limit. The count goes up after the row has gone to the sink: with
    // ROWCOUNT 2, the first row gives 1 < 2 and goes on, the second gives 2 < 2 and stops, so two
    // rows are sent.
    return options.rowcount <= 0 || ++rows < options.rowcount;
  });
}

void Run(Session& session, const Statement& statement, std::vector<ResultSet>& results,
         ResultSink* sink) {
  std::visit(Overloaded{
                 [&](const SelectStatement& s) { Select(session, s, results, sink); },
                 [&](const InsertStatement& s) { RunInsert(session, s); },
                 [&](const DeleteStatement& s) { RunDelete(session, s); },
                 [&](const UpdateStatement& s) { RunUpdate(session, s); },
                 [&](const TruncateStatement& s) { RunTruncate(session, s); },
                 [&](const CreateTableStatement& s) { RunCreateTable(session, s); },
                 [&](const CreateViewStatement& s) { RunCreateView(session, s); },
                 [&](const DropStatement& s) { RunDrop(session, s); },
                 [&](const CreateDatabaseStatement& s) { RunCreateDatabase(session, s); },
                 [&](const DropDatabaseStatement& s) { RunDropDatabase(session, s); },
                 [&](const BackupStatement& s) { RunBackup(session, s); },
                 [&](const RestoreStatement& s) { RunRestore(session, s, results); },
                 [&](const UseStatement& s) { session.SwitchTo(s.database); },
                 [&](const ExecuteStatement& s) { RunProcedure(session, s, results); },
                 [&](const TransactionStatement& s) {
                   switch (s.what) {
                     case TransactionStatement::What::kBegin:
                       session.BeginTransaction();
                       break;
                     case TransactionStatement::What::kCommit:
                       session.CommitTransaction();
                       break;
                     case TransactionStatement::What::kRollback:
                       session.RollbackTransaction();
                       break;
                   }
                 },
                 [&](const SetStatement& s) {
                   SessionOptions& options = session.options();
                   ApplySet(s, options, session.date_settings());
                   if (options.lock_timeout_seconds) {
                     session.SetCommandTimeout(*options.lock_timeout_seconds);
                     // Cleared once applied, so that a later SET of another option does not set
                     // the timeout again.
                     options.lock_timeout_seconds.reset();
                   }
                 },
             },
             statement);
}

}  // namespace

void RunStatement(Session& session, const Statement& statement, std::vector<ResultSet>& results,
                  ResultSink* sink) {
  Session::StatementScope scope(session);
  session.ResetRowsChanged();
  SessionOptions& options = session.options();
  try {
    CheckRowcountForChange(statement, options);
    // Comes after the ROWCOUNT check, so a statement refused there opens no implicit transaction.
    if (options.implicit_transactions && !session.InTransaction() &&
        BeginsImplicitTransaction(statement)) {
      session.BeginTransaction();
    }
    Run(session, statement, results, sink);
  } catch (const Error&) {
    // Without XACT_ABORT the transaction is left open here, even one begun implicitly just above.
    if (options.xact_abort && session.InTransaction()) {
      try {
        session.RollbackTransaction();
      } catch (const Error&) {
        // The statement's own failure is the one to report.
      }
    }
    throw;
  }
}

}  // namespace vesk::sqlserver
