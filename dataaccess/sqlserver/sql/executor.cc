/*
 * Runs a parsed statement by passing it to the routine that matches its type, with the session as
 * the place where database state and the changed-row count live. Select, restore and procedure
 * calls can add to the caller's result list; the other kinds act on the session alone. Nothing is
 * caught here, so an error from a routine goes straight to the caller.
 */
#include "dataaccess/sqlserver/sql/executor.h"

#include "dataaccess/sqlserver/admin.h"
#include "dataaccess/sqlserver/ddl.h"
#include "dataaccess/sqlserver/dml.h"
#include "dataaccess/sqlserver/sql/query.h"
#include "dataaccess/sqlserver/sql/system_procedures.h"

namespace vesk::sqlserver {

namespace {

// Joins several lambdas into one callable, from which std::visit picks by the statement's type.
// None of the lambdas below is generic, so a new type in Statement does not compile until it gets
// one.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace

void RunStatement(Session& session, const Statement& statement, std::vector<ResultSet>& results) {
  // The scope must be a named local: it then lasts until the visit has returned and covers the
  // statement's whole run.
  Session::StatementScope scope(session);
  // Cleared before the work, so that a statement which changes no rows does not report the
  // previous one's count.
  session.ResetRowsChanged();
  std::visit(Overloaded{
                 [&](const SelectStatement& s) { results.push_back(RunSelect(session, s)); },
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
             },
             statement);
}

}  // namespace vesk::sqlserver
