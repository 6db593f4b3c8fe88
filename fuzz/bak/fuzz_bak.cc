// The .bak reader on any bytes. The first byte picks how the rest is read: as a whole
// file, or with a correct checksum appended, so that the header parser and the image
// checks are reached past the checksum as well.

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "dataaccess/sqlserver/storage/backup_checksum.h"
#include "dataaccess/sqlserver/storage/backup_file.h"
#include "dataaccess/sqlserver/storage/database_file.h"
#include "platform/error.h"

namespace {

// The checksum of the version the bytes name (the newest when they name none it knows).
void AppendChecksum(std::vector<std::uint8_t>& bytes) {
  std::uint32_t version = vesk::sqlserver::kBackupVersion;
  if (bytes.size() >= 12 && bytes[8] == 1 && bytes[9] == 0 && bytes[10] == 0 && bytes[11] == 0) {
    version = 1;
  }
  vesk::sqlserver::BackupChecksum checksum(version);
  checksum.Update(bytes.data(), bytes.size());
  const vesk::Bytes digest = checksum.Final();
  bytes.insert(bytes.end(), digest.begin(), digest.end());
}

// What RESTORE checks of an image, on the image in memory.
void CheckImage(const vesk::Bytes& image) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return;
  }
  auto* copy = static_cast<unsigned char*>(sqlite3_malloc64(image.size() + 1));
  if (copy != nullptr) {
    std::memcpy(copy, image.data(), image.size());
    if (sqlite3_deserialize(db, "main", copy, static_cast<sqlite3_int64>(image.size()),
                            static_cast<sqlite3_int64>(image.size() + 1),
                            SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_READONLY) ==
        SQLITE_OK) {
      try {
        vesk::sqlserver::CheckDataFile(db, "main", "image");
      } catch (const vesk::Error&) {
      }
    }
  }
  sqlite3_close(db);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::vector<std::uint8_t> bytes(data + 1, data + size);
  if (data[0] & 1) AppendChecksum(bytes);
  try {
    vesk::Bytes image;
    const vesk::sqlserver::BackupHeader header = vesk::sqlserver::ReadBackupBytes(bytes, &image);
    if (header.image_size != image.size()) __builtin_trap();
    CheckImage(image);
  } catch (const vesk::Error&) {
  }
  return 0;
}
