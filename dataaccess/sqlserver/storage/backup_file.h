#pragma once

// The server's backup file (.bak):
//
//   magic    8 bytes  "VESKBAK\0"
//   version  u32      2 (1 is still read)
//   length   u32      byte length of the header fields that follow
//   header            database name, data logical name, log logical name, data file,
//                     log file (each u32 length + UTF-8), backup time (i64 Unix seconds),
//                     image length (u64)
//   image             the data file as SQLite wrote it, taken from one consistent snapshot
//   checksum          of every byte before it (backup_checksum.h): XXH3-128, 16 bytes;
//                     SHA-256, 32 bytes, in version 1
//
// Integers are little-endian. A reader accepts a file only when every length agrees
// with the file's size and the checksum matches.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "dataaccess/variant.h"
#include "env/env.h"

namespace vesk::sqlserver {

struct BackupHeader {
  std::string database_name;
  std::string data_logical_name;
  std::string log_logical_name;
  std::string data_file;  // where the database's files were when it was backed up
  std::string log_file;
  std::int64_t backup_time = 0;
  std::uint64_t image_size = 0;
};

// Where a backup's image comes from: its size, and a read of exactly `size` bytes at
// `offset` of it that throws the server's error when it cannot.
struct ImageSource {
  std::uint64_t size = 0;
  std::function<void(std::uint64_t offset, std::uint8_t* data, std::size_t size)> read;
};

// Writes `header` and the image into a new backup file at `path` (resolved once by the
// caller, see NewCheckedTemporary), through a temporary file flushed and renamed into
// place: the image is written once, in the backup file. `header.image_size` is taken from
// the image.
void WriteBackupFile(const std::string& path, BackupHeader header, const ImageSource& image);
// The same with the image read from a file.
void WriteBackupFile(const std::string& path, BackupHeader header, const std::string& image_path);

// Reads and checks the whole file. When `image_out` (an open, empty file, which the caller
// removes on failure) is given, the image is written there and sent on its way to the
// disk, but not flushed: the caller flushes it before anything relies on it. Throws the
// server's error for a file that is not a backup, is cut short, or is damaged.
BackupHeader ReadBackupFile(const std::string& path, env::File* image_out);

// Reads only the header, checking that the lengths it gives agree with the file's size.
BackupHeader ReadBackupHeader(const std::string& path);

// A backup file opened once, its header read as ReadBackupHeader reads it: what a restore
// checks first and then reads whole comes from the same open file.
class BackupFile {
 public:
  explicit BackupFile(const std::string& path);
  ~BackupFile();
  BackupFile(const BackupFile&) = delete;
  BackupFile& operator=(const BackupFile&) = delete;

  const BackupHeader& header() const;
  // As ReadBackupFile.
  BackupHeader ReadWhole(env::File* image_out);

 private:
  struct Opened;
  std::string path_;
  std::unique_ptr<Opened> opened_;
};

// The same checks on bytes in memory; `image` receives the image when not null.
BackupHeader ReadBackupBytes(std::span<const std::uint8_t> data, Bytes* image);

}  // namespace vesk::sqlserver
