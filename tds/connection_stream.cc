/*
 * Sends a client's reads and writes through TLS while tls_ holds a session and straight to the
 * socket otherwise, so setting or dropping tls_ switches both directions at once.
 */
#include "tds/connection_stream.h"

#include <cerrno>

#include "net/socket.h"
#include "tds/bytes.h"

namespace vesk::tds {

namespace {

constexpr std::uint8_t kTlsApplicationData = 0x17;

// The next byte the client sends, left in the socket; -1 when it closed.
int PeekByte(int fd, std::chrono::milliseconds wait) {
  for (;;) {
    WaitForInput(fd, wait);
    std::uint8_t byte = 0;
    const ssize_t n = net::Receive(fd, &byte, 1, MSG_PEEK);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw ProtocolError("the connection broke");
    return n == 0 ? -1 : byte;
  }
}

}  // namespace

ConnectionStream::~ConnectionStream() {
  if (tls_) tls_->Close();
}

void ConnectionStream::StartTls(const TlsContext& context, std::chrono::milliseconds wait) {
  // Kept local until the handshake succeeds: if it throws, tls_ is still null and the stream goes
  // on as the bare socket.
  auto tls = std::make_unique<TlsSession>(context, socket_);
  tls->Handshake(wait);
  tls_ = std::move(tls);
}

void ConnectionStream::ChooseForLoginPacket(std::chrono::milliseconds wait) {
  // Input the session already holds would not show in a peek at the socket, so it keeps TLS on.
  if (!tls_ || tls_->HasPending()) return;
  // A closed client peeks as -1, which also drops TLS; the next read then goes to the bare socket.
  if (socket_.fd() >= 0 && PeekByte(socket_.fd(), wait) != kTlsApplicationData) tls_.reset();
}

void ConnectionStream::StopTls() { tls_.reset(); }

std::size_t ConnectionStream::ReadSome(std::uint8_t* data, std::size_t size,
                                       std::chrono::milliseconds wait) {
  return tls_ ? tls_->Read(data, size, wait) : socket_.ReadSome(data, size, wait);
}

void ConnectionStream::WriteAll(const std::uint8_t* data, std::size_t size) {
  if (tls_) {
    tls_->Write(data, size);
  } else {
    socket_.WriteAll(data, size);
  }
}

}  // namespace vesk::tds
