/*
 * Puts the ADO connection's calls onto one ODBC Session. Open checks the stored OLE DB string,
 * finds the driver that stands for its provider and connects the session with the translated
 * string; statements and transactions then go to that session, and recordsets are given the same
 * one. Whether the connection counts as open is asked of the session, so no second flag can
 * disagree with it.
 */
#include "dataaccess/odbc/connection.h"

#include "dataaccess/ado_connection_string.h"
#include "dataaccess/ado_errors.h"
#include "dataaccess/ado_provider_errors.h"
#include "dataaccess/odbc/driver_connection_string.h"
#include "dataaccess/odbc/odbc.h"
#include "dataaccess/odbc/recordset.h"

namespace vesk::odbc {

std::unique_ptr<ado::Connection> CreateConnection(const OdbcSettings& settings) {
  return std::make_unique<OdbcConnection>(settings);
}

OdbcConnection::OdbcConnection(OdbcSettings settings)
    : settings_(std::move(settings)), session_(std::make_shared<Session>()) {}

void OdbcConnection::SetConnectionString(const std::string& text) {
  if (session_->IsOpen()) {
    throw ado::ObjectOpen();
  }
  connection_string_ = text;
}

void OdbcConnection::SetCommandTimeout(long seconds) {
  if (seconds < 0) {
    throw ado::BadArguments(ado::adoerr::kInvalidArgument);
  }
  // The session comes first: if it throws, CommandTimeout() still reports the old value.
  session_->SetCommandTimeout(seconds);
  command_timeout_ = seconds;
}

void OdbcConnection::Open(const std::string& connection_string, const std::string& user,
                          const std::string& password, long) {
  if (session_->IsOpen()) {
    throw ado::ObjectOpen();
  }
  // An empty argument keeps the string set earlier; any other replaces it, and stays stored even
  // when a later step of Open throws.
  if (!connection_string.empty()) connection_string_ = connection_string;
  // The run's strings carry no login; one passed here would bypass the settings.
  if (!user.empty() || !password.empty()) {
    throw Error(ado::hresult::kAuthenticationFailed,
                "Login failed: the login comes from VESK_SQL_LOGIN only.");
  }
  const ado::ConnectionSettings parsed = ado::ReadConnectionSettings(connection_string_);
  if (parsed.provider.empty()) {
    throw ado::ConnectionError(
        "[ODBC Driver Manager] Data source name not found and no default driver specified");
  }
  const std::optional<std::string> driver =
      settings_.DriverFor(ado::ProviderProgId(parsed.provider));
  if (!driver) throw ado::ProviderNotFound();
  // Passed on again here because the default of 30 has not reached the session when
  // SetCommandTimeout was never called.
  session_->SetCommandTimeout(command_timeout_);
  session_->Connect(DriverConnectionString(connection_string_, *driver, settings_));
}

void OdbcConnection::CheckOpen() const {
  if (!session_->IsOpen()) {
    throw ado::ObjectClosed();
  }
}

void OdbcConnection::Execute(const std::string& text, long) {
  CheckOpen();
  session_->Execute(text);
}

int OdbcConnection::State() const {
  return session_->IsOpen() ? ado::adStateOpen : ado::adStateClosed;
}

// Closing a connection that is not open throws ObjectClosed, so a caller unsure of the state asks
// State() first.
void OdbcConnection::Close() {
  CheckOpen();
  session_->Disconnect();
}

void OdbcConnection::BeginTrans() {
  CheckOpen();
  session_->BeginTransaction();
}

void OdbcConnection::CommitTrans() {
  CheckOpen();
  session_->CommitTransaction();
}

void OdbcConnection::RollbackTrans() {
  CheckOpen();
  session_->RollbackTransaction();
}

// Has no open check, so a recordset can be created before Open: session_ is never replaced, and
// Open connects the very object handed over here.
std::unique_ptr<ado::Recordset> OdbcConnection::CreateRecordset() {
  return std::make_unique<OdbcRecordset>(session_);
}

}  // namespace vesk::odbc
