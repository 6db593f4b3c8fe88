#pragma once

// TLS over a client's socket, as TDS 7.x runs it: the handshake travels inside PRELOGIN
// messages, one reply message for each message of the client; after it, TLS records go
// directly over the socket. OpenSSL works on memory buffers here, and the records are
// moved by this class, so that it can frame them and never reads past the record it
// needs (a watched socket then still shows the client's next bytes).

#include <openssl/ssl.h>

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "tds/tls_context.h"
#include "tds/transport.h"

namespace vesk::tds {

class TlsSession {
 public:
  TlsSession(const TlsContext& context, Transport& socket);
  ~TlsSession();
  TlsSession(const TlsSession&) = delete;
  TlsSession& operator=(const TlsSession&) = delete;

  // The whole handshake, each client message waited for at most `wait`. Throws
  // ProtocolError for anything but a well-formed handshake.
  void Handshake(std::chrono::milliseconds wait);
  // As Transport::ReadSome, over the decrypted stream.
  std::size_t Read(std::uint8_t* data, std::size_t size, std::chrono::milliseconds wait);
  void Write(const std::uint8_t* data, std::size_t size);
  // Decrypted bytes already received and not yet read.
  bool HasPending() const;
  // Says goodbye (close_notify) where the socket still takes it.
  void Close();

 private:
  // Reads one TLS record from the socket into OpenSSL's input; false at a clean end of
  // the stream before the record.
  bool ReadRecord(std::chrono::milliseconds wait);
  void SendOutput();
  [[noreturn]] void Fail(const char* doing);

  Transport& socket_;
  SSL* ssl_ = nullptr;
  BIO* in_ = nullptr;   // owned by ssl_
  BIO* out_ = nullptr;  // owned by ssl_
};

}  // namespace vesk::tds
