#pragma once

// Where a SELECT's rows go as SQLite produces them, so that a large result never sits in
// memory whole: a server writes each row towards its client before it reads the next,
// and a client that stops reading stalls its own statement only.

#include <vector>

#include "dataaccess/sqlserver/server/session.h"

namespace vesk::sqlserver {

class ResultSink {
 public:
  virtual ~ResultSink() = default;
  // The columns, before any row. False when the sink needs every row before it can say
  // anything (a column's type that only the values tell): the rows then come whole, in
  // the statement's results.
  virtual bool Begin(const std::vector<ResultColumn>& columns) = 0;
  virtual void Row(const std::vector<SqlValue>& row) = 0;
};

}  // namespace vesk::sqlserver
