#include "tds/tls_session.h"

#include <fmt/format.h>
#include <openssl/err.h>

#include <algorithm>

#include "tds/bytes.h"
#include "tds/packet.h"

namespace vesk::tds {

namespace {

constexpr std::size_t kRecordHeader = 5;
// The largest record TLS 1.2 allows: 2^14 bytes of data plus what the cipher adds.
constexpr std::size_t kMaxRecordBody = (1u << 14) + 2048;
// A handshake message of the client is a few kilobytes; this bounds a hostile one.
constexpr std::size_t kMaxHandshakeMessage = 64u << 10;

void ReadExactly(Transport& socket, std::uint8_t* data, std::size_t size,
                 std::chrono::milliseconds wait) {
  std::size_t got = 0;
  while (got < size) {
    const std::size_t n = socket.ReadSome(data + got, size - got, wait);
    if (n == 0) throw ProtocolError("the client closed the connection inside a TLS record");
    got += n;
  }
}

}  // namespace

TlsSession::TlsSession(const TlsContext& context, Transport& socket) : socket_(socket) {
  ssl_ = SSL_new(context.get());
  in_ = BIO_new(BIO_s_mem());
  out_ = BIO_new(BIO_s_mem());
  if (ssl_ == nullptr || in_ == nullptr || out_ == nullptr) {
    BIO_free(in_);
    BIO_free(out_);
    SSL_free(ssl_);
    throw ProtocolError("no memory for TLS");
  }
  // An empty input buffer means "wait for more", not the end of the stream.
  BIO_set_mem_eof_return(in_, -1);
  SSL_set_bio(ssl_, in_, out_);
  SSL_set_accept_state(ssl_);
}

TlsSession::~TlsSession() { SSL_free(ssl_); }

void TlsSession::Fail(const char* doing) {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  char reason[256] = "no reason given";
  if (code != 0) ERR_error_string_n(code, reason, sizeof reason);
  throw ProtocolError(fmt::format("TLS {} failed: {}", doing, reason));
}

void TlsSession::SendOutput() {
  std::uint8_t buffer[16384];
  for (;;) {
    const int n = BIO_read(out_, buffer, sizeof buffer);
    if (n <= 0) break;
    socket_.WriteAll(buffer, static_cast<std::size_t>(n));
  }
}

void TlsSession::Handshake(std::chrono::milliseconds wait) {
  MessageReader reader(socket_, Limits{kMaxHandshakeMessage, wait});
  MessageWriter writer(socket_);
  for (;;) {
    Message m;
    if (!reader.Read(m)) throw ProtocolError("the client left during the TLS handshake");
    if (m.type != PacketType::kPrelogin) {
      throw ProtocolError("a message other than PRELOGIN during the TLS handshake");
    }
    if (!m.payload.empty() &&
        BIO_write(in_, m.payload.data(), static_cast<int>(m.payload.size())) <= 0) {
      Fail("handshake");
    }
    const int done = SSL_do_handshake(ssl_);
    if (done != 1 && SSL_get_error(ssl_, done) != SSL_ERROR_WANT_READ) Fail("handshake");
    // The reply to this message, wrapped as the client expects it: one PRELOGIN message,
    // also for the last flight.
    if (BIO_ctrl_pending(out_) > 0) {
      std::uint8_t buffer[16384];
      for (;;) {
        const int n = BIO_read(out_, buffer, sizeof buffer);
        if (n <= 0) break;
        writer.out().Append(buffer, static_cast<std::size_t>(n));
      }
      writer.End(PacketType::kPrelogin);
    }
    if (done == 1) {
      // The client's next bytes are records on the bare socket; a record sent within the
      // last PRELOGIN message would be lost here.
      if (BIO_ctrl_pending(in_) > 0) {
        throw ProtocolError("data after the TLS handshake inside PRELOGIN");
      }
      return;
    }
  }
}

bool TlsSession::ReadRecord(std::chrono::milliseconds wait) {
  std::uint8_t header[kRecordHeader];
  const std::size_t first = socket_.ReadSome(header, kRecordHeader, wait);
  if (first == 0) return false;
  if (first < kRecordHeader) ReadExactly(socket_, header + first, kRecordHeader - first, wait);
  const std::size_t length = static_cast<std::size_t>(header[3] << 8 | header[4]);
  if (length == 0 || length > kMaxRecordBody) throw ProtocolError("a TLS record of a wrong length");
  std::uint8_t body[kMaxRecordBody];
  ReadExactly(socket_, body, length, wait);
  if (BIO_write(in_, header, kRecordHeader) <= 0 ||
      BIO_write(in_, body, static_cast<int>(length)) <= 0) {
    throw ProtocolError("no memory for TLS");
  }
  return true;
}

std::size_t TlsSession::Read(std::uint8_t* data, std::size_t size, std::chrono::milliseconds wait) {
  for (;;) {
    const int n = SSL_read(ssl_, data, static_cast<int>(std::min<std::size_t>(size, 1u << 30)));
    if (n > 0) return static_cast<std::size_t>(n);
    const int error = SSL_get_error(ssl_, n);
    // Alerts and anything else OpenSSL answers go out before the next wait.
    SendOutput();
    if (error == SSL_ERROR_ZERO_RETURN) return 0;
    if (error != SSL_ERROR_WANT_READ) Fail("read");
    if (!ReadRecord(wait)) return 0;
  }
}

void TlsSession::Write(const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const int chunk = static_cast<int>(std::min<std::size_t>(size, 1u << 14));
    const int n = SSL_write(ssl_, data, chunk);
    if (n <= 0) Fail("write");
    SendOutput();
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

bool TlsSession::HasPending() const { return SSL_pending(ssl_) > 0 || BIO_ctrl_pending(in_) > 0; }

void TlsSession::Close() {
  try {
    if (SSL_is_init_finished(ssl_) && SSL_shutdown(ssl_) >= 0) SendOutput();
  } catch (const ProtocolError&) {
    // The client is gone already; nothing is left to say.
  }
  ERR_clear_error();
}

}  // namespace vesk::tds
