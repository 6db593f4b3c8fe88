#pragma once

// SELECT and WHERE as SQLite text: names quoted, literals converted to the compared
// column's type and bound (or, inside a view's definition, written as SQLite literals).

#include <functional>
#include <string>
#include <vector>

#include "dataaccess/sqlserver/parse/ast.h"
#include "dataaccess/sqlserver/server/session.h"

namespace vesk::sqlserver {

struct CompiledSelect {
  TableInfo source;
  std::vector<std::string> item_sql;  // one expression per output column
  std::vector<ResultColumn> columns;
  std::string tail_sql;  // FROM ... WHERE ... ORDER BY ... LIMIT ...
  std::vector<SqlValue> tail_params;

  std::string Sql() const;
};

// `for_view`: table names without their database, literals written into the text.
CompiledSelect CompileSelect(Session& session, const SelectStatement& select,
                             bool for_view = false);
ResultSet RunSelect(Session& session, const SelectStatement& select);
ResultSet RunCompiled(Session& session, const CompiledSelect& compiled);
// Hands each row to `row` as SQLite produces it, until it returns false.
void StepCompiled(Session& session, const CompiledSelect& compiled,
                  const std::function<bool(std::vector<SqlValue>& row)>& row);

// The WHERE text for `condition` over `table`; literals go to `params`, or into the
// text when `params` is null.
std::string ConditionSql(const Condition& condition, const TableInfo& table,
                         std::vector<SqlValue>* params);
// A value as a SQLite literal.
std::string SqlLiteral(const SqlValue& value);
// The column index of `name` in `table`, or the server's "Invalid column name".
int ColumnIndex(const TableInfo& table, const std::string& name);

}  // namespace vesk::sqlserver
