/*
 * Serves one client from the first PRELOGIN to the closing of its session. Run performs the
 * handshake, then reads one request at a time, runs it against the shared session and ends the
 * reply before it reads the next. Replies are collected in writer_, and each statement's effect on
 * transaction and database is found by comparing the session before and after, so that the client
 * can be told. While a batch or RPC runs, a watch looks out for the client's ATTENTION, and
 * attention_answered_ keeps one cancellation from being acknowledged twice.
 */
#include "tds/connection.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>

#include "dataaccess/sqlserver/execute/executor.h"
#include "dataaccess/sqlserver/parse/quick_insert.h"
#include "dataaccess/sqlserver/server/login_language.h"
#include "dataaccess/sqlserver/server/logins.h"
#include "tds/column_codec.h"
#include "tds/login7.h"
#include "tds/login_policy.h"
#include "tds/permissions.h"
#include "tds/prelogin.h"
#include "tds/requests.h"
#include "tds/result_stream.h"
#include "tds/server_error.h"

namespace vesk::tds {

namespace {

// The version named in the login acknowledgement, whatever the client's LOGIN7 asked for.
constexpr std::uint32_t kTds74 = 0x74000004;
constexpr std::uint16_t kSelectCommand = 0xC1;

}  // namespace

// reader_ and writer_ are built on stream_, so stream_ has to be declared before them in the
// class: members are initialised in order of declaration, not in the order of this list.
ClientConnection::ClientConnection(const ServerConfig& config, Transport& transport,
                                   std::string peer, LogSink log)
    : config_(config),
      peer_(std::move(peer)),
      log_(std::move(log)),
      stream_(transport),
      reader_(stream_, config.limits),
      writer_(stream_) {
  writer_.SetBufferLimit(config.output_buffer);
}

// A refused login returns early, while a protocol error or other standard exception becomes a log
// line. After the request loop, whether it ended by a disconnect or by an exception, control falls
// through to the closing of the session.
void ClientConnection::Run() {
  try {
    // Before the login, no message of the protocol is larger than a LOGIN7: a client
    // that is no one yet holds no more of the server's memory than that.
    reader_.SetMaxMessage(std::min(kMaxLoginMessage, config_.limits.max_message));
    // The whole handshake shares one deadline: a client that sends a byte now and then
    // must not hold its connection for ever.
    reader_.SetDeadline(std::chrono::steady_clock::now() + config_.login_deadline);
    const bool logged_in = Handshake();
    // Called for an accepted and a refused login alike, before the result is looked at.
    if (on_handshake_end_) on_handshake_end_();
    if (!logged_in) return;
    // The handshake's limits are lifted only after a successful login: the deadline is cleared,
    // the configured message size applies, and waiting for requests falls under the session's idle
    // setting.
    reader_.SetDeadline({});
    reader_.SetMaxMessage(config_.limits.max_message);
    reader_.SetIdle(config_.session_idle);
    Message m;
    while (reader_.Read(m)) {
      const bool request = m.type == PacketType::kSqlBatch || m.type == PacketType::kRpc;
      // Armed before the request is parsed and run, so that a cancellation can be noticed from its
      // start. Transaction requests run without the watch.
      if (request && watch_) watch_->Arm();
      switch (m.type) {
        case PacketType::kSqlBatch:
          RunBatch(ParseSqlBatch(m.payload));
          break;
        case PacketType::kRpc:
          RunRpc(m.payload);
          break;
        case PacketType::kTransactionManager:
          RunTransactionRequest(m.payload);
          break;
        case PacketType::kAttention:
          // Nothing runs between requests; unless the cancelled reply carried the
          // acknowledgement, the client still waits for it.
          if (attention_answered_) {
            // Cancelled() has already written the acknowledgement into the reply of the request it
            // stopped. Answering again would leave the client with a reply it does not expect, so
            // this also skips End().
            attention_answered_ = false;
            continue;
          }
          Acknowledge();
          break;
        default:
          // Caught below: the connection ends without a reply to the client.
          throw ProtocolError(
              fmt::format("a request of type {} after login", static_cast<int>(m.type)));
      }
      // The watch covers only the running of a request; it is stopped before the reply ends and
      // the loop reads the socket again.
      if (watch_) watch_->Disarm();
      writer_.End();
    }
    log_(fmt::format("{}: disconnected", peer_));
  } catch (const ProtocolError& e) {
    log_(fmt::format("{}: connection ended: {}", peer_, e.what()));
  } catch (const std::exception& e) {
    log_(fmt::format("{}: connection ended by a server fault: {}", peer_, e.what()));
  }
  // Asked before Close(), while the session can still tell whether a transaction is open.
  if (session_.IsOpen() && session_.InTransaction()) {
    log_(fmt::format("{}: the open transaction was rolled back", peer_));
  }
  // This stands outside the try above, so it needs its own, or a failing close would escape from
  // Run.
  try {
    session_.Close();
  } catch (const std::exception& e) {
    log_(fmt::format("{}: closing the session failed: {}", peer_, e.what()));
  }
}

// The order is fixed: PRELOGIN, its reply, TLS if chosen, then LOGIN7. A client that leaves or is
// refused gives false; a message of the wrong type throws.
bool ClientConnection::Handshake() {
  Message m;
  if (!reader_.Read(m)) return false;
  if (m.type != PacketType::kPrelogin) throw ProtocolError("the first message is no PRELOGIN");
  const Prelogin prelogin = ParsePrelogin(m.payload);
  const auto encryption =
      ChooseEncryption(prelogin.encryption, config_.tls != nullptr, config_.require_encryption);
  if (!encryption) {
    log_(fmt::format("{}: refused: the client requires encryption and no certificate is set",
                     peer_));
    writer_.out().Append(BuildPreloginReply(Encryption::kNotSupported));
    writer_.End();
    return false;
  }
  writer_.out().Append(BuildPreloginReply(*encryption));
  writer_.End();
  if (*encryption == Encryption::kRequired && prelogin.encryption == Encryption::kNotSupported) {
    // The reply told the client why; its login must not cross the network in the clear.
    log_(fmt::format("{}: refused: the client cannot encrypt and this server requires it", peer_));
    return false;
  }
  // In the PRELOGIN exchange, kOff still encrypts the login; only what follows it goes in the
  // clear.
  const bool login_only = *encryption == Encryption::kOff;
  if (*encryption != Encryption::kNotSupported) {
    // config_.tls is dereferenced without a test, so ChooseEncryption must answer kNotSupported
    // whenever it was told that there is no certificate.
    stream_.StartTls(*config_.tls, config_.limits.idle);
    encryption_ = login_only ? "login encrypted" : "encrypted";
  }
  if (login_only) {
    // The hook is meant for the LOGIN7 message alone: it is set just before that read and cleared
    // right after it.
    reader_.SetBeforeContinuation([this] { stream_.ChooseForLoginPacket(config_.limits.idle); });
  }
  const bool read = reader_.Read(m);
  // Done before the outcome of the read is looked at, so the reply to the login, be it success or
  // failure, is already written without TLS.
  if (login_only) {
    reader_.SetBeforeContinuation({});
    stream_.StopTls();
  }
  if (!read) return false;
  if (m.type != PacketType::kLogin7) throw ProtocolError("PRELOGIN is not followed by LOGIN7");
  return Login(m.payload);
}

// The reason goes to the log only; the client gets the general message with the user name. This
// also writes the final DONE and ends the reply, so callers must add nothing after it.
void ClientConnection::LoginFailed(const std::string& user, const std::string& why) {
  log_(fmt::format("{}: login failed for '{}': {}", peer_, user, why));
  WriteMessage(writer_.out(), MessageOf<server_messages::kLoginFailedForUser>(user),
               config_.server_name);
  WriteDone(writer_.out(), token::kDone, done::kError, 0, 0);
  writer_.End();
}

// Decides on the login first, then opens the session, and only then writes the acknowledgement.
// Each failure writes a complete reply of its own and returns false, which makes Run leave.
bool ClientConnection::Login(const Bytes& payload) {
  const Login7 login = ParseLogin7(payload);
  // Cut at the last colon, because an IPv6 address holds colons itself; its brackets are then
  // removed. "host:5000" gives "host".
  std::string address = peer_.substr(0, peer_.rfind(':'));
  if (address.size() >= 2 && address.front() == '[') {
    address = address.substr(1, address.size() - 2);
  }
  const LoginVerdict verdict = DecideLogin(login, config_, address);
  switch (verdict.outcome) {
    case LoginVerdict::Outcome::kAccepted:
      break;
    case LoginVerdict::Outcome::kUntrusted:
      // No trusted identity reaches this server over TCP; see the README.
      log_(fmt::format("{}: refused {}", peer_, verdict.why));
      WriteMessage(writer_.out(), MessageOf<server_messages::kUntrustedDomain>(),
                   config_.server_name);
      WriteDone(writer_.out(), token::kDone, done::kError, 0, 0);
      writer_.End();
      return false;
    case LoginVerdict::Outcome::kRefused:
      if (verdict.slowed) {
        log_(
            fmt::format("{}: failed logins in a row from {} or for '{}': each next attempt waits "
                        "longer",
                        peer_, address, login.user_name));
      }
      LoginFailed(login.user_name, verdict.why);
      return false;
    case LoginVerdict::Outcome::kMayNotAttach:
      // Sends the specific refusal ahead of the general one; no DONE belongs here, since
      // LoginFailed writes it.
      WriteMessage(writer_.out(), AttachRefusal(), config_.server_name);
      LoginFailed(login.user_name, verdict.why);
      return false;
  }
  // Kept for the connection's lifetime, as RunStatements checks each statement against it.
  role_ = verdict.role;

  sqlserver::ConnectTarget target;
  target.instance_folder = config_.instance_folder;
  target.server = config_.server_name;
  target.database = login.database;
  target.attach_file = login.attach_file;
  session_.SetCommandTimeout(config_.lock_timeout_seconds);
  try {
    // Inside the same try as Open, so an Error from the language lookup is also reported as a
    // database that could not be opened.
    session_.date_settings().SetLanguage(
        sqlserver::LanguageAtLogin(
            login.language, sqlserver::LoginLanguage(config_.instance_folder, login.user_name))
            .name);
    session_.Open(target);
  } catch (const Error& e) {
    log_(fmt::format("{}: login of '{}' could not open its database: {}", peer_, login.user_name,
                     e.Description()));
    WriteMessage(writer_.out(),
                 Numbered(server_messages::kCannotOpenDatabaseOfLogin.number, e.Description()),
                 config_.server_name);
    LoginFailed(login.user_name, "its database could not be opened");
    return false;
  }

  // 0 means the client leaves the choice to the server. Other sizes are pulled into the permitted
  // range, and the result is announced below, so the client learns of a change.
  std::uint32_t packet_size = login.packet_size == 0 ? 4096 : login.packet_size;
  packet_size = std::clamp(packet_size, kMinPacketSize, kMaxPacketSize);
  ByteWriter& w = writer_.out();
  // Taken from the opened session, not from the request, so the client hears which database it is
  // really in.
  const std::string database = session_.current().name;
  WriteEnvChange(w, env::kDatabase, database, "master");
  WriteMessage(w, MessageOf<server_messages::kDatabaseChanged>(database), config_.server_name);
  WriteEnvChangeBytes(w, env::kCollation, Bytes(kCollation, kCollation + sizeof kCollation), {});
  const std::string language(session_.date_settings().language().name);
  WriteEnvChange(w, env::kLanguage, language, "");
  WriteMessage(w, MessageOf<server_messages::kLanguageChanged>(language), config_.server_name);
  WriteLoginAck(w, kTds74);
  WriteEnvChange(w, env::kPacketSize, std::to_string(packet_size), "4096");
  WriteDone(w, token::kDone, done::kFinal, 0, 0);
  // Logged before the client hears of it, so that the log never lags what a client saw.
  log_(fmt::format("{}: '{}' logged in to '{}', {}, language {}", peer_, login.user_name, database,
                   encryption_, language));
  writer_.End();
  // The new size holds from the next message on. Setting it before End() would send the login
  // reply in packets of a size the client has not yet been told of.
  reader_.SetPacketSize(packet_size);
  reader_.ReadAhead();
  writer_.SetPacketSize(packet_size);
  // A transport without a descriptor gets no watch; Cancelled() is then false throughout, and an
  // ATTENTION is answered only between requests.
  if (stream_.fd() >= 0) {
    watch_ = std::make_unique<AttentionWatch>(stream_.fd(), reader_, session_);
  }
  return true;
}

std::uint16_t ClientConnection::InTransactionFlag() const {
  return session_.InTransaction() ? done::kInTransaction : 0;
}

// One error may expand into several messages; they all carry the same line.
void ClientConnection::SendMessages(const Error& error, int line) {
  for (ServerMessage m : MessagesFor(error)) {
    m.line = line;
    WriteMessage(writer_.out(), m, config_.server_name);
  }
}

// Call it after anything that may begin or end a transaction, with the state from before. It
// writes nothing when the state is unchanged, and `committed` matters only when a transaction has
// ended.
void ClientConnection::NoteTransactionChange(bool was_in_transaction, bool committed) {
  const bool now = session_.InTransaction();
  if (now == was_in_transaction) return;
  if (now) {
    // Each transaction gets a fresh descriptor, the serial as 8 bytes with the lowest first:
    // serial 258 gives 02 01 and six zeros.
    ++transaction_serial_;
    transaction_descriptor_.assign(8, 0);
    for (int i = 0; i < 8; ++i) {
      transaction_descriptor_[static_cast<std::size_t>(i)] =
          static_cast<std::uint8_t>(transaction_serial_ >> (8 * i));
    }
    WriteEnvChangeBytes(writer_.out(), env::kBeginTransaction, transaction_descriptor_, {});
  } else {
    // The descriptor goes in the old value's place, so the client can tell which transaction
    // ended.
    WriteEnvChangeBytes(writer_.out(),
                        committed ? env::kCommitTransaction : env::kRollbackTransaction, {},
                        transaction_descriptor_);
  }
}

void ClientConnection::NoteDatabaseChange(const std::string& before) {
  const std::string& now = session_.current().name;
  if (now == before) return;
  WriteEnvChange(writer_.out(), env::kDatabase, now, before);
  WriteMessage(writer_.out(), MessageOf<server_messages::kDatabaseChanged>(now),
               config_.server_name);
}

void ClientConnection::RunBatch(const std::string& text) {
  // A row copy's statements, each of its own rows, are read into the room of the one
  // before; a short text the client sends again is rather kept parsed.
  std::size_t start = 0;
  // Only texts longer than the parsed-batch limit try the quick reader; when it declines, the
  // ordinary parser takes the text. quick_insert_[0] must hold an InsertStatement at this point,
  // or std::get throws.
  if (text.size() > sqlserver::ParsedBatches::kLongestText &&
      sqlserver::ReadQuickInsert(text, std::get<sqlserver::InsertStatement>(quick_insert_[0]),
                                 start)) {
    RunStatements(quick_insert_, token::kDone, true, {TextPosition::At(text, start).line});
    return;
  }
  sqlserver::ParsedBatches::Statements statements;
  try {
    // The whole text is parsed before any statement runs, so after a syntax error nothing has been
    // executed and a single DONE completes the reply.
    statements = parsed_.Get(text);
  } catch (const Error& e) {
    // A statement the parser refused names the line it stopped on.
    SendMessages(e, e.Position() ? e.Position()->line : 1);
    WriteDone(writer_.out(), token::kDone, done::kError | InTransactionFlag(), 0, 0);
    return;
  }
  // A text without statements, such as a lone comment, writes nothing in RunStatements, yet the
  // client waits for a DONE. After a failure the DONE is already written.
  if (RunStatements(statements->statements, token::kDone, true, statements->lines) &&
      statements->statements.empty()) {
    WriteDone(writer_.out(), token::kDone, InTransactionFlag(), 0, 0);
  }
}

bool ClientConnection::RunStatements(const std::vector<sqlserver::Statement>& statements,
                                     std::uint8_t done_token, bool last_is_final,
                                     const std::vector<int>& lines) {
  ByteWriter& w = writer_.out();
  for (std::size_t i = 0; i < statements.size(); ++i) {
    const bool final = last_is_final && i + 1 == statements.size();
    bool was_in_transaction = session_.InTransaction();
    // A copy, not a reference: the session's name may change under a USE, and NoteDatabaseChange
    // needs the old one.
    const std::string database = session_.current().name;
    std::vector<sqlserver::ResultSet> results;
    // A transaction that the SELECT itself began (IMPLICIT_TRANSACTIONS) is announced
    // before its rows, as the server that began it would.
    ResultStream stream(writer_, [&] {
      // Updates the captured flag as well, so that the comparison after the statement does not
      // announce the same transaction again.
      NoteTransactionChange(was_in_transaction, false);
      was_in_transaction = session_.InTransaction();
    });
    // Checked statement by statement, just before each would run: those ahead of a refused one
    // have already taken effect.
    if (const auto refusal = Refusal(statements[i], role_); !refusal.empty()) {
      for (ServerMessage m : refusal) {
        m.line = i < lines.size() ? lines[i] : 1;
        WriteMessage(w, m, config_.server_name);
      }
      WriteDone(w, done_token,
                done::kError | InTransactionFlag() | (last_is_final ? 0 : done::kMore), 0, 0);
      return false;
    }
    try {
      sqlserver::RunStatement(session_, statements[i], results, &stream);
    } catch (const Error& e) {
      // Asked before the error is reported: a cancelled statement fails with an Error too, and the
      // client then expects the acknowledgement, not an error message.
      if (Cancelled()) {
        NoteTransactionChange(was_in_transaction, false);
        return false;
      }
      // The batch stops at its first failure, as veskdb's does; what ran before stays.
      NoteTransactionChange(was_in_transaction, false);
      SendMessages(e, i < lines.size() ? lines[i] : 1);
      WriteDone(w, done_token,
                done::kError | InTransactionFlag() | (last_is_final ? 0 : done::kMore), 0, 0);
      return false;
    }
    const auto* transaction = std::get_if<sqlserver::TransactionStatement>(&statements[i]);
    NoteTransactionChange(was_in_transaction,
                          transaction != nullptr &&
                              transaction->what == sqlserver::TransactionStatement::What::kCommit);
    NoteDatabaseChange(database);
    // A cancellation may also arrive as the statement succeeds; result sets not yet written are
    // then dropped.
    if (Cancelled()) return false;
    // A SET says nothing unless it ends the batch, as on the real server.
    const bool silent = std::holds_alternative<sqlserver::SetStatement>(statements[i]) && !final;
    if (results.empty() && !stream.begun() && !silent) {
      const std::int64_t changed = session_.rows_changed();
      std::uint16_t status = InTransactionFlag() | (final ? 0 : done::kMore);
      // A negative rows_changed means there is no count to give, which differs from 0 rows
      // changed. NOCOUNT drops only the flag, not the DONE.
      if (changed >= 0 && !session_.options().nocount) status |= done::kCount;
      WriteDone(w, done_token, status, 0, changed >= 0 ? static_cast<std::uint64_t>(changed) : 0);
    }
    // Streamed rows have already gone to the writer, so only their DONE is left to write. Sets in
    // `results` may still follow, in which case this one carries kMore.
    if (stream.begun()) {
      const bool last = final && results.empty();
      WriteDone(w, done_token, done::kCount | InTransactionFlag() | (last ? 0 : done::kMore),
                kSelectCommand, stream.rows());
    }
    for (std::size_t r = 0; r < results.size(); ++r) {
      const sqlserver::ResultSet& result = results[r];
      std::vector<sqlserver::SqlType> types;
      // Settled once per set, ahead of its first row: metadata and rows must share the same types,
      // and an undeclared column is judged by all its values.
      for (std::size_t c = 0; c < result.columns.size(); ++c) types.push_back(WireType(result, c));
      WriteColMetadata(w, result.columns, types);
      for (const auto& row : result.rows) {
        WriteRow(w, types, row);
        writer_.Flush();
      }
      // If the last statement returns two sets, the first DONE carries kMore and only the second
      // ends the reply.
      const bool last = final && r + 1 == results.size();
      WriteDone(w, done_token, done::kCount | InTransactionFlag() | (last ? 0 : done::kMore),
                kSelectCommand, result.rows.size());
    }
    writer_.Flush();
  }
  return true;
}

void ClientConnection::RunTransactionRequest(const Bytes& payload) {
  const TransactionRequest request = ParseTransactionRequest(payload);
  ByteWriter& w = writer_.out();
  const bool was_in_transaction = session_.InTransaction();
  try {
    switch (request.kind) {
      case TransactionRequest::Kind::kBegin:
        session_.BeginTransaction();
        break;
      case TransactionRequest::Kind::kCommit:
        session_.CommitTransaction();
        break;
      case TransactionRequest::Kind::kRollback:
        session_.RollbackTransaction();
        break;
    }
    if (request.begin_next) {
      // The end of the old transaction is announced before the next begins. Compared only at the
      // end, the state would be "in a transaction" both times and the client would keep a stale
      // descriptor.
      NoteTransactionChange(was_in_transaction, request.kind == TransactionRequest::Kind::kCommit);
      session_.BeginTransaction();
      // Passing false as the earlier state makes the new transaction show as a change, with its
      // own descriptor.
      NoteTransactionChange(false, false);
      WriteDone(w, token::kDone, InTransactionFlag(), 0, 0);
      return;
    }
  } catch (const Error& e) {
    NoteTransactionChange(was_in_transaction, false);
    SendMessages(e);
    WriteDone(w, token::kDone, done::kError | InTransactionFlag(), 0, 0);
    return;
  }
  NoteTransactionChange(was_in_transaction, request.kind == TransactionRequest::Kind::kCommit);
  WriteDone(w, token::kDone, InTransactionFlag(), 0, 0);
}

// More than a test: a true answer has already written the acknowledging DONE, so the caller must
// return without adding a DONE of its own.
bool ClientConnection::Cancelled() {
  if (!watch_ || !watch_->fired()) return false;
  // Only ATTENTION may arrive mid-request; a peer that closed fails at the next read.
  WriteDone(writer_.out(), token::kDone, done::kAttention, 0, 0);
  attention_answered_ = true;
  return true;
}

void ClientConnection::Acknowledge() {
  WriteDone(writer_.out(), token::kDone, done::kAttention, 0, 0);
}

}  // namespace vesk::tds
