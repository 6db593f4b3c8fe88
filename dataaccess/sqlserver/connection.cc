/*
 * Puts an ADO-style connection in front of a Session, which does the real work. Open turns the
 * connection string into a target, refusing settings the server does not support before the
 * session is touched. Statements and transactions check that the session is open and then pass
 * straight through. The session is shared with the recordsets created here.
 */
#include "dataaccess/sqlserver/connection.h"

#include <fmt/format.h>

#include <algorithm>

#include "dataaccess/ado_connection_string.h"
#include "dataaccess/ado_errors.h"
#include "dataaccess/sqlserver/errors.h"
#include "dataaccess/sqlserver/recordset.h"
#include "dataaccess/sqlserver/storage/catalog.h"
#include "dataaccess/sqlserver/values/text_util.h"

namespace vesk::sqlserver {

namespace {

// The wanted name is first mapped to a ProgID, then compared without regard to case. An empty list
// matches nothing.
bool ProviderInstalled(const std::vector<std::string>& installed, const std::string& wanted) {
  const std::string name = ado::ProviderProgId(wanted);
  return std::any_of(installed.begin(), installed.end(),
                     [&](const std::string& p) { return EqualsIgnoreCase(p, name); });
}

Error LoginFailed(const std::string& user) {
  return ServerError<msg::kLoginFailedWindowsOnly>(hresult::kAuthenticationFailed, user);
}

}  // namespace

SqlConnection::SqlConnection(ServerOptions options)
    : options_(std::move(options)), session_(std::make_shared<Session>()) {}

// Goes to the session directly because Close throws on a closed connection. An exception leaving a
// destructor would end the program, so it is swallowed.
SqlConnection::~SqlConnection() {
  try {
    session_->Close();
  } catch (...) {
  }
}

void SqlConnection::SetConnectionString(const std::string& text) {
  if (session_->IsOpen()) {
    throw ado::ObjectOpen();
  }
  connection_string_ = text;
}

// Zero is accepted. The value is kept here too, so that Open can hand it to the session again.
void SqlConnection::SetCommandTimeout(long seconds) {
  if (seconds < 0) {
    throw ado::BadArguments(ado::adoerr::kInvalidArgument);
  }
  command_timeout_ = seconds;
  session_->SetCommandTimeout(seconds);
}

void SqlConnection::Open(const std::string& connection_string, const std::string& user,
                         const std::string& password, long) {
  if (session_->IsOpen()) {
    throw ado::ObjectOpen();
  }
  // An empty argument falls back on the stored string. A given one replaces it and stays stored
  // even if a later check fails.
  if (!connection_string.empty()) connection_string_ = connection_string;
  const ado::ConnectionSettings settings = ado::ReadConnectionSettings(connection_string_);
  if (settings.provider.empty()) {
    throw ConnectionError<msg::kDataSourceNameNotFound>();
  }
  if (!ProviderInstalled(options_.providers, settings.provider)) {
    throw ado::ProviderNotFound();
  }
  // Any credential is refused, from the arguments or the string; the error names the user argument
  // first.
  if (!user.empty() || !password.empty() || settings.user_id || settings.password) {
    throw LoginFailed(!user.empty() ? user : settings.user_id.value_or(""));
  }
  if (!settings.Trusted()) throw LoginFailed("");
  // Compared as text: absent, "0" and "80" pass, while "90" or "080" is refused.
  if (!settings.data_type_compatibility.empty() && settings.data_type_compatibility != "0" &&
      settings.data_type_compatibility != "80") {
    throw ConnectionError<msg::kInvalidValueDatatypecompatibility>(
        settings.data_type_compatibility);
  }
  ConnectTarget target;
  // The default name is filled in first, as the instance folder is resolved from it.
  target.server = settings.server.empty() ? "(local)" : settings.server;
  target.instance_folder = ResolveInstanceFolder(options_.instances_folder, target.server);
  target.database = settings.database;
  target.attach_file = settings.attach_db_filename;
  session_->SetCommandTimeout(command_timeout_);
  session_->Open(target);
}

void SqlConnection::CheckOpen() const {
  if (!session_->IsOpen()) {
    throw ado::ObjectClosed();
  }
}

void SqlConnection::Execute(const std::string& text, long) {
  CheckOpen();
  session_->Execute(text);
}

int SqlConnection::State() const {
  return session_->IsOpen() ? ado::adStateOpen : ado::adStateClosed;
}

// Closing twice is an error: the second call throws ObjectClosed.
void SqlConnection::Close() {
  CheckOpen();
  // A transaction still open is rolled back: nothing half-done outlives its connection.
  session_->Close();
}

void SqlConnection::BeginTrans() {
  CheckOpen();
  session_->BeginTransaction();
}

void SqlConnection::CommitTrans() {
  CheckOpen();
  session_->CommitTransaction();
}

void SqlConnection::RollbackTrans() {
  CheckOpen();
  session_->RollbackTransaction();
}

// Works on a closed connection too. Sharing ownership keeps the session object alive for a
// recordset that outlives this one, though the destructor closes it.
std::unique_ptr<ado::Recordset> SqlConnection::CreateRecordset() {
  return std::make_unique<SqlRecordset>(session_);
}

}  // namespace vesk::sqlserver
