// SET statements: what the common drivers send at connect and by habit is accepted, the
// options this server honours change the session, and a value this server cannot give
// fails instead of being ignored.

#include "dataaccess/sqlserver/execute/session_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dataaccess/sqlserver/parse/parser.h"
#include "dataaccess/sqlserver/server/session.h"
#include "platform/error.h"

namespace vesk::sqlserver {
namespace {

// Applies every SET of the batch; the batch holds nothing else.
SessionOptions Apply(const std::string& batch, SessionOptions options = {}) {
  DateSettings dates;
  for (const Statement& s : ParseBatch(batch)) ApplySet(std::get<SetStatement>(s), options, dates);
  return options;
}

struct Driver {
  const char* name;
  const char* batch;
  bool implicit_transactions;  // what the options say afterwards
};

// What each driver sends after login with its default settings, and the batches its
// transaction and statement calls send. Several send their options as LOGIN7 flags
// instead (.NET SqlClient, the Go driver), and pytds sends none.
const Driver kDrivers[] = {
    // FreeTDS db-lib, as pymssql opens every connection (and the option twice, as it does).
    {"pymssql (FreeTDS db-lib)",
     "SET ARITHABORT ON;SET CONCAT_NULL_YIELDS_NULL ON;SET ANSI_NULLS ON;SET ANSI_NULL_DFLT_ON "
     "ON;SET ANSI_PADDING ON;SET ANSI_WARNINGS ON;SET ANSI_NULL_DFLT_ON ON;SET "
     "CURSOR_CLOSE_ON_COMMIT ON;SET QUOTED_IDENTIFIER ON;SET TEXTSIZE 2147483647;",
     false},
    // FreeTDS ODBC: manual commit over TDS before 7.2, and SQL_ATTR_TXN_ISOLATION.
    {"FreeTDS ODBC",
     "SET IMPLICIT_TRANSACTIONS ON\nSET TRANSACTION ISOLATION LEVEL READ COMMITTED\n"
     "SET TEXTSIZE 4096",
     true},
    // Microsoft's ODBC driver (and sqlcmd, bcp through it): ANSI_DEFAULTS, then the two it
    // turns off again, then its DSN defaults.
    {"Microsoft ODBC",
     "SET ANSI_DEFAULTS ON\nSET CURSOR_CLOSE_ON_COMMIT OFF\nSET IMPLICIT_TRANSACTIONS OFF\n"
     "SET TEXTSIZE 2147483647\nSET CONCAT_NULL_YIELDS_NULL ON\nSET ANSI_NULL_DFLT_ON ON",
     false},
    // tedious, with its default options.
    {"tedious",
     "set textsize 2147483647\nset quoted_identifier on\nset arithabort on\n"
     "set numeric_roundabort off\nset ansi_warnings on\nset ansi_padding on\n"
     "set ansi_nulls on\nset concat_null_yields_null on\nset cursor_close_on_commit off\n"
     "set implicit_transactions off\nset language us_english\nset dateformat mdy\n"
     "set datefirst 7\nset transaction isolation level read committed\n"
     "set ansi_null_dflt_on on\nset xact_abort off",
     false},
    // Older tedious releases, whose ARITHABORT default was off.
    {"tedious (before 8)", "set arithabort off\nset textsize -1", false},
    // The Java drivers: setAutoCommit(false), setTransactionIsolation, setMaxRows(0).
    {"JDBC (Microsoft, jTDS)",
     "set implicit_transactions on SET TRANSACTION ISOLATION LEVEL SERIALIZABLE "
     "SET ROWCOUNT 0 SET TEXTSIZE 2147483647 SET ANSI_WARNINGS ON",
     true},
    // The Go driver and .NET SqlClient name the isolation level of a transaction so.
    {"Go, .NET",
     "SET TRANSACTION ISOLATION LEVEL REPEATABLE READ; SET TRANSACTION ISOLATION LEVEL "
     "SNAPSHOT; SET TRANSACTION ISOLATION LEVEL READ UNCOMMITTED",
     false},
    // What users write by habit.
    {"habit",
     "SET NOCOUNT ON; SET XACT_ABORT ON; SET DEADLOCK_PRIORITY LOW; SET LOCK_TIMEOUT 5000; "
     "SET STATISTICS IO, TIME OFF; SET ANSI_NULLS, QUOTED_IDENTIFIER ON; SET NOCOUNT OFF",
     false},
};

TEST(SessionOptionsTest, TheDriversConnectBatchesAreAccepted) {
  for (const Driver& d : kDrivers) {
    try {
      EXPECT_EQ(Apply(d.batch).implicit_transactions, d.implicit_transactions) << d.name;
    } catch (const Error& e) {
      ADD_FAILURE() << d.name << ": " << e.Description();
    }
  }
}

TEST(SessionOptionsTest, HonouredOptionsChangeTheSession) {
  const SessionOptions o = Apply(
      "SET NOCOUNT ON SET XACT_ABORT ON SET TEXTSIZE 100 SET ROWCOUNT 7 "
      "SET DEADLOCK_PRIORITY HIGH SET LOCK_TIMEOUT 1500");
  EXPECT_TRUE(o.nocount);
  EXPECT_TRUE(o.xact_abort);
  EXPECT_EQ(o.textsize, 100);
  EXPECT_EQ(o.rowcount, 7);
  EXPECT_EQ(o.deadlock_priority, 5);
  EXPECT_EQ(o.lock_timeout_seconds, 2);                             // rounded up
  EXPECT_EQ(Apply("SET LOCK_TIMEOUT -1").lock_timeout_seconds, 0);  // no limit
  EXPECT_EQ(Apply("SET TEXTSIZE 0").textsize, 4096);                // the default again
  EXPECT_EQ(Apply("SET DEADLOCK_PRIORITY -10").deadlock_priority, -10);
  const SessionOptions off = Apply("SET NOCOUNT OFF SET XACT_ABORT OFF SET ROWCOUNT 0", o);
  EXPECT_FALSE(off.nocount);
  EXPECT_FALSE(off.xact_abort);
  EXPECT_EQ(off.rowcount, 0);
}

TEST(SessionOptionsTest, WhatThisServerCannotGiveFailsAndChangesNothing) {
  const std::pair<const char*, const char*> cases[] = {
      {"SET ANSI_NULLS OFF", "SET ANSI_NULLS OFF is not supported by this server."},
      {"SET QUOTED_IDENTIFIER OFF", "SET QUOTED_IDENTIFIER OFF is not supported"},
      {"SET CONCAT_NULL_YIELDS_NULL OFF", "is not supported"},
      {"SET ANSI_WARNINGS OFF", "is not supported"},
      {"SET ANSI_PADDING OFF", "is not supported"},
      {"SET NUMERIC_ROUNDABORT ON", "is not supported"},
      {"SET ANSI_DEFAULTS OFF", "is not supported"},
      {"SET FMTONLY ON", "is not supported"},
      {"SET STATISTICS IO ON", "SET STATISTICS IO ON is not supported"},
      {"SET STATISTICS CPU OFF", "'STATISTICS CPU' is not a recognized SET option."},
      {"SET NOCOUNT, ANSI_NULLS OFF", "SET NOCOUNT, ANSI_NULLS OFF is not supported"},
      {"SET NOSUCH ON", "'NOSUCH' is not a recognized SET option."},
      {"SET NOCOUNT, NOSUCH ON", "'NOSUCH' is not a recognized SET option."},
      {"SET TEXTSIZE many", "is not supported"},
      {"SET ROWCOUNT -1", "is not supported"},
      {"SET LOCK_TIMEOUT -2", "is not supported"},
      {"SET DEADLOCK_PRIORITY 11", "is not supported"},
      {"SET TRANSACTION ISOLATION LEVEL CHAOS", "is not supported"},
      {"SET NOCOUNT MAYBE", "Incorrect syntax near 'MAYBE'."},
  };
  for (const auto& [text, message] : cases) {
    SessionOptions options;
    try {
      Apply(text, options);
      ADD_FAILURE() << "accepted: " << text;
    } catch (const Error& e) {
      EXPECT_NE(e.Description().find(message), std::string::npos)
          << text << "\n  gave: " << e.Description();
    }
    // A list of options is applied whole or not at all.
    EXPECT_FALSE(options.nocount) << text;
  }
}

TEST(SessionOptionsTest, ImplicitTransactionsBeginWithWhatReadsOrChangesATable) {
  const std::pair<const char*, bool> cases[] = {
      {"SELECT * FROM t", true},
      {"SELECT 1", false},
      {"INSERT INTO t VALUES (1)", true},
      {"UPDATE t SET a = 1", true},
      {"DELETE FROM t", true},
      {"TRUNCATE TABLE t", true},
      {"CREATE TABLE u (a int)", true},
      {"DROP TABLE t", true},
      {"USE master", false},
      {"BEGIN TRANSACTION", false},
      {"SET NOCOUNT ON", false},
  };
  for (const auto& [text, begins] : cases) {
    EXPECT_EQ(BeginsImplicitTransaction(ParseBatch(text).at(0)), begins) << text;
  }
}

TEST(SessionOptionsTest, RowcountAndTextsizeLimitAResult) {
  ResultSet r;
  const auto type = [](TypeId id, int length) {
    SqlType t;
    t.id = id;
    t.length = length;
    return t;
  };
  r.columns = {{"n", type(TypeId::kInt, 0)},
               {"t", type(TypeId::kNVarChar, SqlType::kMaxLength)},
               {"v", type(TypeId::kVarChar, SqlType::kMaxLength)},
               {"b", type(TypeId::kImage, 0)},
               {"s", type(TypeId::kNVarChar, 10)}};
  for (int i = 0; i < 5; ++i) {
    r.rows.push_back({std::int64_t{i}, std::string("h\xC3\xA9llo"), std::string("caf\xC3\xA9s"),
                      Bytes{1, 2, 3, 4, 5}, std::string("short one")});
  }
  SessionOptions o;
  o.rowcount = 2;
  o.textsize = 4;
  LimitResult(r, o);
  ASSERT_EQ(r.rows.size(), 2u);
  EXPECT_EQ(std::get<std::string>(r.rows[0][1]), "h\xC3\xA9");    // two UTF-16 units
  EXPECT_EQ(std::get<std::string>(r.rows[0][2]), "caf\xC3\xA9");  // four bytes of a code page
  EXPECT_EQ(std::get<Bytes>(r.rows[0][3]), (Bytes{1, 2, 3, 4}));
  EXPECT_EQ(std::get<std::string>(r.rows[0][4]), "short one");  // not a large type
}

TEST(SessionOptionsTest, RowcountRefusesAChangeItWouldLimit) {
  SessionOptions o;
  o.rowcount = 3;
  EXPECT_THROW(CheckRowcountForChange(ParseBatch("DELETE FROM t").at(0), o), Error);
  EXPECT_NO_THROW(CheckRowcountForChange(ParseBatch("SELECT * FROM t").at(0), o));
  o.rowcount = 0;
  EXPECT_NO_THROW(CheckRowcountForChange(ParseBatch("DELETE FROM t").at(0), o));
}

}  // namespace
}  // namespace vesk::sqlserver
