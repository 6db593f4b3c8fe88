// Nettle, loaded when a run first decodes a genuine Jet file's header: RC4 there is a
// fixed mask over the header, not a secret, and Nettle's few lines of it cost a run a
// small library, where OpenSSL keeps RC4 in its legacy provider, whose library context
// and load cost several million instructions. Each Nettle function this program calls is
// defined here once, by its own name, forwarding to the loaded library's; Nettle's headers
// check that every signature is the real one.

#include <nettle/arcfour.h>
#include <nettle/memops.h>

#include "base/library_on_demand.h"

namespace vesk {

namespace {

LibraryOnDemand& Libnettle() {
  static LibraryOnDemand library(VESK_LIBNETTLE_SONAME, "Reading a genuine Jet file's header",
                                 "libnettle8");
  return library;
}

}  // namespace

}  // namespace vesk

#define VESK_REAL(name) vesk::RealFunction<&name, &vesk::Libnettle>(#name)

extern "C" {

void nettle_arcfour_set_key(struct arcfour_ctx* ctx, size_t length, const uint8_t* key) {
  VESK_REAL(nettle_arcfour_set_key)(ctx, length, key);
}

void nettle_arcfour_crypt(struct arcfour_ctx* ctx, size_t length, uint8_t* dst,
                          const uint8_t* src) {
  VESK_REAL(nettle_arcfour_crypt)(ctx, length, dst, src);
}

int nettle_memeql_sec(const void* a, const void* b, size_t n) {
  return VESK_REAL(nettle_memeql_sec)(a, b, n);
}

}  // extern "C"
