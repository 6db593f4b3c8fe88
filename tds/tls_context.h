#pragma once

// The server's certificate and private key, loaded once at start and shared by every
// connection. TLS 1.2 only: TDS 7.x carries the handshake inside PRELOGIN packets, which
// clients implement for TLS 1.2 (TLS 1.3 belongs to the TLS-first form of TDS 8).

#include <openssl/ssl.h>

#include <memory>
#include <string>

namespace vesk::tds {

class TlsContext {
 public:
  // Throws vesk::Error with one message naming the file at fault: a certificate that
  // does not read, a key file that anybody but its owner may read, a key protected by a
  // passphrase, or a key that does not belong to the certificate. No key material ever
  // reaches a message.
  static std::shared_ptr<const TlsContext> Load(const std::string& certificate_file,
                                                const std::string& key_file);
  ~TlsContext();
  TlsContext(const TlsContext&) = delete;
  TlsContext& operator=(const TlsContext&) = delete;

  SSL_CTX* get() const { return ctx_; }

 private:
  explicit TlsContext(SSL_CTX* ctx) : ctx_(ctx) {}
  SSL_CTX* ctx_;
};

}  // namespace vesk::tds
