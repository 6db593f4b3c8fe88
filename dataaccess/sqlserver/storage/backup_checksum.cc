/*
 * Computes the digest that closes a backup, through OpenSSL for version 1 and xxHash otherwise.
 * The constructor fills just one of the two state pointers or throws; Update and Final choose the
 * algorithm by testing sha_, so the version need not be kept. Update takes consecutive pieces in
 * order, and Final comes once, after the last of them.
 */
#include "dataaccess/sqlserver/storage/backup_checksum.h"

#include <openssl/evp.h>
#include <xxhash.h>

#include "dataaccess/sqlserver/errors.h"

namespace vesk::sqlserver {

void BackupChecksum::XxhFree::operator()(XXH3_state_s* state) const { XXH3_freeState(state); }
void BackupChecksum::ShaFree::operator()(evp_md_ctx_st* ctx) const { EVP_MD_CTX_free(ctx); }

BackupChecksum::BackupChecksum(std::uint32_t version) {
  bool ready = false;
  if (version == 1) {
    sha_.reset(EVP_MD_CTX_new());
    ready = sha_ && EVP_DigestInit_ex(sha_.get(), EVP_sha256(), nullptr) == 1;
  } else {
    xxh_.reset(XXH3_createState());
    ready = xxh_ && XXH3_128bits_reset(xxh_.get()) == XXH_OK;
  }
  if (!ready) throw CommandError<msg::kChecksumBackupCannotComputed>();
}

BackupChecksum::~BackupChecksum() = default;

void BackupChecksum::Update(const void* data, std::size_t size) {
  if (sha_) {
    EVP_DigestUpdate(sha_.get(), data, size);
  } else {
    XXH3_128bits_update(xxh_.get(), data, size);
  }
}

Bytes BackupChecksum::Final() {
  if (sha_) {
    Bytes digest(32);
    unsigned int length = 0;
    EVP_DigestFinal_ex(sha_.get(), digest.data(), &length);
    return digest;
  }
  // The canonical form has the same byte order on every platform, so a backup's digest still
  // matches when another machine reads it.
  XXH128_canonical_t canonical;
  XXH128_canonicalFromHash(&canonical, XXH3_128bits_digest(xxh_.get()));
  return Bytes(std::begin(canonical.digest), std::end(canonical.digest));
}

}  // namespace vesk::sqlserver
