#pragma once

// A client's byte stream as its connection goes through it: the bare socket, TLS once
// the client and the server agreed on encryption, and the bare socket again after the
// login when they agreed to encrypt the login only.

#include <chrono>
#include <memory>

#include "tds/tls_context.h"
#include "tds/tls_session.h"
#include "tds/transport.h"

namespace vesk::tds {

class ConnectionStream : public Transport {
 public:
  explicit ConnectionStream(Transport& socket) : socket_(socket) {}
  ~ConnectionStream() override;

  // Runs the handshake inside PRELOGIN messages; from then on everything is encrypted.
  void StartTls(const TlsContext& context, std::chrono::milliseconds wait);
  // Login-only encryption: clients encrypt the first packet of LOGIN7 and some the rest
  // of it too. Called before each further packet of LOGIN7, it goes on in the clear
  // unless the client's next bytes are another TLS record.
  void ChooseForLoginPacket(std::chrono::milliseconds wait);
  // Back to the bare socket, after the login of a login-only connection.
  void StopTls();
  bool encrypted() const { return tls_ != nullptr; }

  std::size_t ReadSome(std::uint8_t* data, std::size_t size,
                       std::chrono::milliseconds wait) override;
  void WriteAll(const std::uint8_t* data, std::size_t size) override;
  int fd() const override { return socket_.fd(); }

 private:
  Transport& socket_;
  std::unique_ptr<TlsSession> tls_;
};

}  // namespace vesk::tds
