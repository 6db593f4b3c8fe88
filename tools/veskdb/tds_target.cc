#include "tools/veskdb/tds_target.h"

#include <sqlext.h>

#include <algorithm>

#include "dataaccess/ado_errors.h"
#include "dataaccess/odbc/diagnostics.h"
#include "dataaccess/odbc/driver_connection_string.h"
#include "dataaccess/odbc/settings.h"
#include "dataaccess/odbc/statement.h"
#include "dataaccess/server_messages.h"
#include "dataaccess/sqlserver/errors.h"
#include "platform/error.h"
#include "tds/server_error.h"
#include "tools/veskdb/server_message.h"
#include "tools/veskdb/tds_result_set.h"

namespace vesk::veskdb {

namespace {

constexpr long kNoTransactionToEnd[] = {3902, 3903};
constexpr SQLULEN kLoginTimeoutSeconds = 15;
// More failures in a row than any batch holds statements.
constexpr int kMaxErrorsInARow = 10000;

bool IsInformational(const odbc::Diagnostic& d) { return d.state.starts_with("01"); }

// The driver's fields of a server's message beyond SQLGetDiagRec's (Microsoft's numbers,
// which FreeTDS takes for the state and the line; the severity only Microsoft's driver
// gives). unixODBC hands them on only for the records it has not copied itself.
constexpr SQLSMALLINT kDiagMessageState = -1150;
constexpr SQLSMALLINT kDiagSeverity = -1151;
constexpr SQLSMALLINT kDiagLine = -1154;
constexpr int kErrorLevel = 16;

// The state, severity and line of the server's first message, as sqlcmd prints them.
struct MessagePlace {
  int state = 1;
  int level = kErrorLevel;
  int line = 0;
};

MessagePlace ReadPlace(SQLHSTMT stmt, const std::vector<odbc::Diagnostic>& diagnostics) {
  MessagePlace place;
  for (std::size_t i = 0; i < diagnostics.size(); ++i) {
    if (IsInformational(diagnostics[i]) || diagnostics[i].native == 0) continue;
    // Without the driver's word, the severity and state the server gives that number.
    const server_messages::Message known =
        server_messages::Find(static_cast<std::int32_t>(diagnostics[i].native));
    place.level = known.severity;
    place.state = known.state;
    const auto record = static_cast<SQLSMALLINT>(i + 1);
    SQLINTEGER value = 0;
    if (SQL_SUCCEEDED(SQLGetDiagField(SQL_HANDLE_STMT, stmt, record, kDiagMessageState, &value,
                                      SQL_IS_INTEGER, nullptr)) &&
        value > 0) {
      place.state = static_cast<int>(value);
    }
    value = 0;
    if (SQL_SUCCEEDED(SQLGetDiagField(SQL_HANDLE_STMT, stmt, record, kDiagSeverity, &value,
                                      SQL_IS_INTEGER, nullptr)) &&
        value > 10 && value <= 25) {
      place.level = static_cast<int>(value);
    }
    SQLUSMALLINT line = 0;
    if (SQL_SUCCEEDED(SQLGetDiagField(SQL_HANDLE_STMT, stmt, record, kDiagLine, &line,
                                      SQL_IS_USMALLINT, nullptr))) {
      place.line = line;
    }
    break;
  }
  return place;
}

// Throws the server's own messages when it sent any (every one of them: a refused RESTORE
// says why, then that it ended), under the first one's number, as the server's message;
// else the driver's, as veskdb's own failure.
[[noreturn]] void ThrowServerError(const std::vector<odbc::Diagnostic>& diagnostics,
                                   const std::string& fallback, const MessagePlace& place = {}) {
  long number = 0;
  std::string text;
  for (const bool from_server : {true, false}) {
    for (const odbc::Diagnostic& d : diagnostics) {
      if (IsInformational(d) || (d.native != 0) != from_server) continue;
      if (number == 0) number = from_server ? d.native : sqlserver::hresult::kUnspecified;
      if (!text.empty()) text += '\n';
      text += d.text;
    }
    if (text.empty()) continue;
    if (from_server) throw ServerMessageError(number, place.level, place.state, place.line, text);
    throw Error(number, text);
  }
  throw Error(sqlserver::hresult::kUnspecified, fallback);
}

// Keeps the diagnostics of a statement's first failing call; a call that succeeds "with
// information" may still carry an error from the middle of a batch.
void Note(SQLRETURN rc, SQLHSTMT stmt, std::vector<odbc::Diagnostic>& failure,
          MessagePlace& place) {
  if (!failure.empty() || (rc != SQL_ERROR && rc != SQL_SUCCESS_WITH_INFO)) return;
  std::vector<odbc::Diagnostic> diagnostics = odbc::ReadDiagnostics(SQL_HANDLE_STMT, stmt);
  if (rc == SQL_SUCCESS_WITH_INFO &&
      std::all_of(diagnostics.begin(), diagnostics.end(), IsInformational)) {
    return;
  }
  place = ReadPlace(stmt, diagnostics);
  failure = std::move(diagnostics);
  if (failure.empty()) failure.push_back({"HY000", 0, "The statement failed."});
}

void Add(std::string& out, const char* keyword, const std::string& value) {
  // The FreeTDS driver ends a braced value at the first '}', whatever follows it.
  if (value.find('}') != std::string::npos) {
    throw Error(errnum::kInvalidArgument,
                std::string("The ") + keyword +
                    " holds a '}', which the FreeTDS driver cannot take in a connection string.");
  }
  out += keyword;
  out += '=';
  out += odbc::BraceValue(value);
  out += ';';
}

}  // namespace

TdsTarget::TdsTarget(TdsLogin login) : timeout_seconds_(login.timeout_seconds) {
  odbc::Check(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_), SQL_HANDLE_ENV, env_,
              "Allocating the ODBC environment");
  odbc::Check(
      SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0),
      SQL_HANDLE_ENV, env_, "Choosing ODBC 3");
  odbc::Check(SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_), SQL_HANDLE_ENV, env_,
              "Allocating a connection");
  SQLSetConnectAttr(dbc_, SQL_ATTR_LOGIN_TIMEOUT,
                    reinterpret_cast<SQLPOINTER>(kLoginTimeoutSeconds), SQL_IS_UINTEGER);

  // The FreeTDS driver, under the name the run's ODBC access uses for it, and the run's
  // choice of encryption.
  const odbc::OdbcSettings settings = odbc::OdbcSettings::FromEnvironment();
  const std::string driver = settings.DriverFor("sqloledb").value_or("FreeTDS");
  std::string text;
  Add(text, "Driver", driver);
  Add(text, "Server", login.host);
  Add(text, "Port", std::to_string(login.port));
  Add(text, "Database", login.database);
  if (login.login.empty()) {
    Add(text, "Trusted_Connection", "Yes");
  } else {
    Add(text, "UID", login.login);
    Add(text, "PWD", login.password);
  }
  Add(text, "TDS_Version", "7.4");
  // Text travels as UTF-8 both ways, whatever the locale.
  Add(text, "ClientCharset", "UTF-8");
  if (settings.encrypt == "yes") Add(text, "Encryption", "require");
  if (settings.encrypt == "no") Add(text, "Encryption", "off");
  std::fill(login.password.begin(), login.password.end(), '\0');

  const SQLRETURN rc = SQLDriverConnect(dbc_, nullptr, reinterpret_cast<SQLCHAR*>(text.data()),
                                        static_cast<SQLSMALLINT>(text.size()), nullptr, 0, nullptr,
                                        SQL_DRIVER_NOPROMPT);
  // The string holds the password: it is wiped before anything can report it.
  std::fill(text.begin(), text.end(), '\0');
  if (!SQL_SUCCEEDED(rc)) {
    const std::vector<odbc::Diagnostic> diagnostics = odbc::ReadDiagnostics(SQL_HANDLE_DBC, dbc_);
    if (odbc::DriverMissing(diagnostics)) {
      throw Error(ado::adoerr::kProviderNotFound,
                  "The ODBC driver '" + driver +
                      "' is not installed: install FreeTDS's tdsodbc, or name the driver in "
                      "VESK_ODBC_DRIVER_SQLOLEDB.");
    }
    ThrowServerError(diagnostics,
                     "Cannot connect to " + login.host + "," + std::to_string(login.port) + ".");
  }
  connected_ = true;
}

TdsTarget::~TdsTarget() {
  if (connected_) SQLDisconnect(dbc_);
  if (dbc_ != SQL_NULL_HANDLE) SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
  if (env_ != SQL_NULL_HANDLE) SQLFreeHandle(SQL_HANDLE_ENV, env_);
}

void TdsTarget::Execute(std::string_view text, std::vector<sqlserver::ResultSet>& results) {
  odbc::Statement stmt(dbc_);
  SQLSetStmtAttr(stmt.get(), SQL_ATTR_QUERY_TIMEOUT,
                 reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(timeout_seconds_)), 0);
  std::string sql(text);
  std::vector<odbc::Diagnostic> failure;
  MessagePlace place;
  SQLRETURN rc = SQLExecDirect(stmt.get(), reinterpret_cast<SQLCHAR*>(sql.data()),
                               static_cast<SQLINTEGER>(sql.size()));
  Note(rc, stmt.get(), failure, place);
  // Every result is read: an error that follows a result set arrives only after it. A
  // statement that changed no row answers "no data", and the batch may still go on.
  int errors_in_a_row = 0;
  while (rc != SQL_INVALID_HANDLE) {
    if (SQL_SUCCEEDED(rc) && failure.empty()) {
      SQLSMALLINT columns = 0;
      SQLNumResultCols(stmt.get(), &columns);
      if (columns > 0) results.push_back(ReadResultSet(stmt.get()));
    }
    // A connection that is gone, or a statement cancelled at its timeout, has nothing more.
    if (rc == SQL_ERROR && !failure.empty() &&
        (failure.front().state.starts_with("08") || failure.front().state.starts_with("HYT"))) {
      break;
    }
    rc = SQLMoreResults(stmt.get());
    if (rc == SQL_NO_DATA) break;
    Note(rc, stmt.get(), failure, place);
    // A driver that keeps failing without moving on would hold veskdb here for ever.
    errors_in_a_row = rc == SQL_ERROR ? errors_in_a_row + 1 : 0;
    if (errors_in_a_row > kMaxErrorsInARow) break;
  }
  if (!failure.empty()) {
    if (failure.front().state.starts_with("HYT")) throw sqlserver::TimeoutError();
    ThrowServerError(failure, "The statement failed.", place);
  }
}

void TdsTarget::Run(const sqlserver::Statement&, std::string_view text,
                    std::vector<sqlserver::ResultSet>& results) {
  Execute(text, results);
}

bool TdsTarget::RunUnparsed(std::string_view text, std::vector<sqlserver::ResultSet>& results) {
  Execute(text, results);
  return true;
}

bool TdsTarget::RollBackOpenTransaction() {
  std::vector<sqlserver::ResultSet> ignored;
  try {
    Execute("ROLLBACK TRANSACTION", ignored);
  } catch (const Error& e) {
    if (std::find(std::begin(kNoTransactionToEnd), std::end(kNoTransactionToEnd), e.Number()) !=
        std::end(kNoTransactionToEnd)) {
      return false;
    }
    throw;
  }
  return true;
}

}  // namespace vesk::veskdb
