#pragma once

// A recordset streams its rows from one prepared statement: only the current row is
// held, so a table of a million rows is read in constant memory.
//
// RecordCount, as DAO's: for a table opened by its name (a table-type recordset) the
// table's row count; for a query the rows visited so far, which right after opening is
// 0 for no rows and 1 otherwise.
//
// dbDenyRead is accepted for a table-type recordset. It denies nothing: a staged file is
// opened immutable and nobody writes it, and for a live file the statement's shared lock
// keeps writers out but not readers.

#include <memory>
#include <optional>
#include <vector>

#include "dataaccess/dao.h"
#include "dataaccess/jet/fields.h"
#include "dataaccess/jet/sql/translator.h"
#include "dataaccess/jet/workspace.h"

namespace vesk::jet {

// What a recordset and its database share: the database closes its recordsets with it.
struct RecordsetState {
  std::shared_ptr<Workspace> ws;
  Stmt stmt;
  bool eof = true;
  bool closed = false;
  long visited = 0;
  std::optional<long> table_count;

  void Close() {
    stmt.Finalize();
    closed = true;
  }
};

class JetRecordset : public dao::Recordset {
 public:
  // Prepares the query and moves to its first row.
  JetRecordset(std::shared_ptr<Workspace> ws, const sql::Translation& query,
               std::optional<long> table_count);
  ~JetRecordset() override;

  std::shared_ptr<RecordsetState> state() const { return state_; }

  long RecordCount() override;
  bool Eof() override;
  void MoveNext() override;
  dao::Fields& Fields() override;
  void Close() override;

 private:
  void CheckOpen() const;

  std::shared_ptr<RecordsetState> state_;
  FieldList fields_;
};

}  // namespace vesk::jet
