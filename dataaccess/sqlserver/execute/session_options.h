#pragma once

// The SET options of a session. Drivers send a batch of them after login and users write
// them by habit (SET NOCOUNT ON before an INSERT). An option whose effect this server has
// is kept and honoured; one that names what this server always does is accepted; a value
// that would ask for behaviour this server cannot give fails rather than being ignored.

#include <cstdint>
#include <optional>

#include "dataaccess/sqlserver/parse/ast.h"
#include "dataaccess/sqlserver/values/languages.h"

namespace vesk::sqlserver {

struct ResultSet;

struct SessionOptions {
  bool nocount = false;                      // DONE tokens carry no row count
  bool xact_abort = false;                   // a failed statement rolls its transaction back
  bool implicit_transactions = false;        // a statement that reads or writes a table begins one
  std::int64_t textsize = -1;                // bytes of a large value in a result; -1: all
  std::int64_t rowcount = 0;                 // rows a SELECT returns; 0: all
  int deadlock_priority = 0;                 // -10 to 10
  std::optional<long> lock_timeout_seconds;  // set by SET LOCK_TIMEOUT; 0: no limit
};

// Applies one SET statement; LANGUAGE, DATEFORMAT and DATEFIRST change `dates`. Throws
// vesk::Error for an option or value this server does not honour.
void ApplySet(const SetStatement& statement, SessionOptions& options, DateSettings& dates);

// Whether, with IMPLICIT_TRANSACTIONS ON, the statement begins a transaction: those that
// read or change a table, as on the real server.
bool BeginsImplicitTransaction(const Statement& statement);

// Throws when ROWCOUNT would limit a change, which this server cannot do.
void CheckRowcountForChange(const Statement& statement, const SessionOptions& options);

// ROWCOUNT's and TEXTSIZE's limits on a result.
void LimitResult(ResultSet& result, const SessionOptions& options);

}  // namespace vesk::sqlserver
