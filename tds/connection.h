#pragma once

// One client from PRELOGIN to its last request. Each connection has its own stand-in
// session: it sees the stand-in's locks and timeouts like an in-process connection, and
// whatever it leaves uncommitted when it goes is rolled back.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "dataaccess/sqlserver/parse/ast.h"
#include "dataaccess/sqlserver/parse/parsed_batches.h"
#include "dataaccess/sqlserver/server/logins.h"
#include "dataaccess/sqlserver/server/session.h"
#include "tds/attention_watch.h"
#include "tds/connection_stream.h"
#include "tds/login7.h"
#include "tds/packet.h"
#include "tds/prepared_statement.h"
#include "tds/rpc.h"
#include "tds/server_config.h"
#include "tds/tokens.h"
#include "tds/transport.h"

namespace vesk::tds {

class ClientConnection {
 public:
  ClientConnection(const ServerConfig& config, Transport& transport, std::string peer, LogSink log);

  // Serves the client until it leaves or misbehaves; never throws.
  void Run();
  // Called once the login is answered (or the handshake ended without one).
  void OnHandshakeEnd(std::function<void()> f) { on_handshake_end_ = std::move(f); }

 private:
  bool Handshake();
  bool Login(const Bytes& payload);
  void RunBatch(const std::string& text);
  // Writes each statement's results and its DONE (or DONEINPROC); false after a failure,
  // whose messages it wrote.
  // `lines`, when not empty, holds the line of the text on which each statement begins.
  bool RunStatements(const std::vector<sqlserver::Statement>& statements, std::uint8_t done_token,
                     bool last_is_final, const std::vector<int>& lines = {});
  void RunRpc(const Bytes& payload);
  // One procedure call of an RPC request; false when it failed.
  bool RunCall(const RpcCall& call, bool last);
  void RunTransactionRequest(const Bytes& payload);
  void Acknowledge();
  // True when the client cancelled the request: the acknowledgement is written.
  bool Cancelled();

  // Token helpers over the reply being built.
  // `line`: that of the batch's text the failure is about.
  void SendMessages(const Error& error, int line = 1);
  void NoteTransactionChange(bool was_in_transaction, bool committed);
  void NoteDatabaseChange(const std::string& before);
  std::uint16_t InTransactionFlag() const;
  void LoginFailed(const std::string& user, const std::string& why);

  // A client's repeated texts; each costs at most a few kilobytes.
  static constexpr std::size_t kKeptBatches = 64;

  const ServerConfig& config_;
  std::function<void()> on_handshake_end_;
  std::string peer_;
  LogSink log_;
  ConnectionStream stream_;
  // How the login travelled, for the log: "encrypted", "login encrypted" or "not encrypted".
  const char* encryption_ = "not encrypted";
  sqlserver::LoginRole role_ = sqlserver::LoginRole::kPublic;
  MessageReader reader_;
  MessageWriter writer_;
  sqlserver::Session session_;
  sqlserver::ParsedBatches parsed_{kKeptBatches};
  // The last plain INSERT ... VALUES batch, one statement, whose room the next one uses.
  std::vector<sqlserver::Statement> quick_insert_{sqlserver::InsertStatement()};
  std::map<std::int32_t, std::unique_ptr<PreparedStatement>> prepared_;
  std::unique_ptr<AttentionWatch> watch_;
  // The reply to the running request ended with the attention acknowledgement, so the
  // ATTENTION message itself gets no other.
  bool attention_answered_ = false;
  std::int32_t next_handle_ = 1;
  std::uint64_t transaction_serial_ = 0;
  Bytes transaction_descriptor_;
};

}  // namespace vesk::tds
