#include "tds/tls_context.h"

#include <fmt/format.h>
#include <openssl/err.h>
#include <openssl/pem.h>

#include <string_view>

#include "env/owner_only_file.h"
#include "platform/error.h"

namespace vesk::tds {

namespace {

// Forward secrecy and authenticated encryption only.
constexpr const char* kCiphers =
    "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384:ECDHE-ECDSA-CHACHA20-POLY1305:"
    "ECDHE-RSA-CHACHA20-POLY1305:ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256";

[[noreturn]] void Refuse(const std::string& text) {
  ERR_clear_error();
  throw Error(errnum::kInvalidArgument, text);
}

// A passphrase would have to be typed at start or kept beside the key; the key file's
// permissions protect it instead, so a protected key is refused rather than prompted for.
int NoPassphrase(char*, int, int, void*) { return 0; }

// Far more than any PEM key; a bigger file is no key file.
constexpr std::size_t kMaxKeyFile = std::size_t{1} << 20;

struct KeyText {
  std::string bytes;
  ~KeyText() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

// The key file must be a regular file of this user that nobody else may read or change.
void ReadKeyFile(const std::string& path, KeyText& key) {
  switch (env::ReadOwnerOnlyFile(path, /*follow_links=*/true, kMaxKeyFile, key.bytes)) {
    case env::OwnerOnlyRead::kRead:
      return;
    case env::OwnerOnlyRead::kCannotRead:
      Refuse(fmt::format("The key file {} cannot be read.", path));
    case env::OwnerOnlyRead::kNotOwnerOnly:
      Refuse(fmt::format(
          "The key file {} must be a file of this user that only its owner can read (chmod 600).",
          path));
  }
}

EVP_PKEY* ParseKey(const std::string& path, const KeyText& key) {
  if (std::string_view(key.bytes).find("ENCRYPTED") != std::string_view::npos) {
    Refuse(fmt::format(
        "The key in {} is protected by a passphrase; give the key without one, in a file only "
        "its owner can read.",
        path));
  }
  BIO* bio = BIO_new_mem_buf(key.bytes.data(), static_cast<int>(key.bytes.size()));
  if (bio == nullptr) Refuse("No memory for the private key.");
  EVP_PKEY* pkey = PEM_read_bio_PrivateKey(bio, nullptr, NoPassphrase, nullptr);
  BIO_free(bio);
  if (pkey == nullptr) {
    Refuse(fmt::format("The key file {} holds no private key in PEM form.", path));
  }
  return pkey;
}

}  // namespace

std::shared_ptr<const TlsContext> TlsContext::Load(const std::string& certificate_file,
                                                   const std::string& key_file) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  if (ctx == nullptr) Refuse("TLS cannot be set up: no memory.");
  std::shared_ptr<const TlsContext> context(new TlsContext(ctx));
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  SSL_CTX_set_max_proto_version(ctx, TLS1_2_VERSION);
  SSL_CTX_set_options(ctx, SSL_OP_NO_TICKET | SSL_OP_NO_RENEGOTIATION |
                               SSL_OP_CIPHER_SERVER_PREFERENCE | SSL_OP_NO_COMPRESSION);
  SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_OFF);
  if (SSL_CTX_set_cipher_list(ctx, kCiphers) != 1) Refuse("TLS cannot be set up: no cipher.");
  if (SSL_CTX_use_certificate_chain_file(ctx, certificate_file.c_str()) != 1) {
    Refuse(
        fmt::format("The certificate file {} holds no certificate in PEM form.", certificate_file));
  }
  KeyText key;
  ReadKeyFile(key_file, key);
  EVP_PKEY* pkey = ParseKey(key_file, key);
  const int used = SSL_CTX_use_PrivateKey(ctx, pkey);
  EVP_PKEY_free(pkey);
  if (used != 1 || SSL_CTX_check_private_key(ctx) != 1) {
    Refuse(fmt::format("The key in {} does not belong to the certificate in {}.", key_file,
                       certificate_file));
  }
  ERR_clear_error();
  return context;
}

TlsContext::~TlsContext() { SSL_CTX_free(ctx_); }

}  // namespace vesk::tds
