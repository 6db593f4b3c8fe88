// OpenSSL's libcrypto, loaded when a run first hashes or checks a password:
// a run that needs none of these (one that finds nothing staged) does not pay for
// relocating the largest library the programs use. Each libcrypto function this program
// calls outside TLS is defined here once, by its own name, and forwards to the loaded
// library's; the declarations in OpenSSL's headers check that every signature is the real
// one. The TLS code links libssl, which brings libcrypto along at start.

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <string.h>

#include "base/library_on_demand.h"

namespace vesk {

namespace {

LibraryOnDemand& Libcrypto() {
  static LibraryOnDemand library(VESK_LIBCRYPTO_SONAME, "Hashing and checking passwords",
                                 "libssl3");
  return library;
}

}  // namespace

}  // namespace vesk

#define VESK_REAL(name) vesk::RealFunction<&name, &vesk::Libcrypto>(#name)

extern "C" {

// A wipe needs no library: it must work in a destructor whatever was loaded before.
void OPENSSL_cleanse(void* ptr, size_t len) { explicit_bzero(ptr, len); }

int CRYPTO_memcmp(const void* a, const void* b, size_t len) {
  return VESK_REAL(CRYPTO_memcmp)(a, b, len);
}

int RAND_bytes(unsigned char* buf, int num) { return VESK_REAL(RAND_bytes)(buf, num); }

const EVP_MD* EVP_sha256(void) { return VESK_REAL(EVP_sha256)(); }

EVP_MD_CTX* EVP_MD_CTX_new(void) { return VESK_REAL(EVP_MD_CTX_new)(); }

// Nothing to free needs no library: the freeing functions run in destructors.
void EVP_MD_CTX_free(EVP_MD_CTX* ctx) {
  if (ctx != nullptr) VESK_REAL(EVP_MD_CTX_free)(ctx);
}

int EVP_DigestInit_ex(EVP_MD_CTX* ctx, const EVP_MD* type, ENGINE* impl) {
  return VESK_REAL(EVP_DigestInit_ex)(ctx, type, impl);
}

int EVP_DigestUpdate(EVP_MD_CTX* ctx, const void* data, size_t count) {
  return VESK_REAL(EVP_DigestUpdate)(ctx, data, count);
}

int EVP_DigestFinal_ex(EVP_MD_CTX* ctx, unsigned char* md, unsigned int* size) {
  return VESK_REAL(EVP_DigestFinal_ex)(ctx, md, size);
}

unsigned char* HMAC(const EVP_MD* md, const void* key, int key_len, const unsigned char* data,
                    size_t data_len, unsigned char* out, unsigned int* out_len) {
  return VESK_REAL(HMAC)(md, key, key_len, data, data_len, out, out_len);
}

int PKCS5_PBKDF2_HMAC(const char* pass, int pass_len, const unsigned char* salt, int salt_len,
                      int iterations, const EVP_MD* digest, int key_len, unsigned char* out) {
  return VESK_REAL(PKCS5_PBKDF2_HMAC)(pass, pass_len, salt, salt_len, iterations, digest, key_len,
                                      out);
}

}  // extern "C"
