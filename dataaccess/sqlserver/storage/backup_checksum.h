#pragma once

// The checksum that closes a backup file. It finds damage (a file cut short, a flipped
// bit on a disk or on the way); being unkeyed, no checksum could tell a backup that
// somebody remade on purpose, so the fastest sound one is used:
//
//   version 1  SHA-256, 32 bytes (still read)
//   version 2  XXH3-128, 16 bytes, big-endian (written)

#include <cstddef>
#include <cstdint>
#include <memory>

#include "dataaccess/variant.h"

struct XXH3_state_s;
struct evp_md_ctx_st;

namespace vesk::sqlserver {

inline constexpr std::uint32_t kOldestBackupVersion = 1;
inline constexpr std::uint32_t kBackupVersion = 2;

class BackupChecksum {
 public:
  // `version` is one of the versions above.
  explicit BackupChecksum(std::uint32_t version);
  ~BackupChecksum();
  BackupChecksum(const BackupChecksum&) = delete;
  BackupChecksum& operator=(const BackupChecksum&) = delete;

  static std::size_t SizeFor(std::uint32_t version) { return version == 1 ? 32 : 16; }

  void Update(const void* data, std::size_t size);
  Bytes Final();

 private:
  struct XxhFree {
    void operator()(XXH3_state_s* state) const;
  };
  struct ShaFree {
    void operator()(evp_md_ctx_st* ctx) const;
  };
  std::unique_ptr<evp_md_ctx_st, ShaFree> sha_;
  std::unique_ptr<XXH3_state_s, XxhFree> xxh_;
};

}  // namespace vesk::sqlserver
