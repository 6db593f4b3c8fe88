#include "dataaccess/sqlserver/storage/backup_file.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "dataaccess/sqlserver/errors.h"
#include "dataaccess/sqlserver/storage/backup_checksum.h"
#include "dataaccess/sqlserver/storage/file_util.h"
#include "env/env.h"
#include "env/file_rules.h"
#include "env/os_error.h"

namespace vesk::sqlserver {

namespace {

constexpr std::array<std::uint8_t, 8> kMagic{'V', 'E', 'S', 'K', 'B', 'A', 'K', 0};
constexpr std::size_t kPrefixSize = 16;  // magic, version, header length
constexpr std::uint32_t kMaxHeader = 1 << 20;
constexpr std::uint32_t kMaxText = 1 << 16;

void PutU32(Bytes& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void PutU64(Bytes& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void PutText(Bytes& out, const std::string& text) {
  PutU32(out, static_cast<std::uint32_t>(text.size()));
  out.insert(out.end(), text.begin(), text.end());
}

std::uint64_t GetLittleEndian(std::span<const std::uint8_t> bytes) {
  std::uint64_t v = 0;
  for (std::size_t i = bytes.size(); i-- > 0;) v = (v << 8) | bytes[i];
  return v;
}

Error Malformed(const std::string& where) {
  return CommandError<msg::kMediaFamilyMalformedOnRestore>(where);
}

Error Damaged(const std::string& where) {
  return CommandError<msg::kBackupSetDeviceDamagedChecksumDoes>(where);
}

class Reader {
 public:
  Reader(std::span<const std::uint8_t> data, const std::string& where)
      : data_(data), where_(where) {}
  std::uint64_t Number(std::size_t size) {
    if (data_.size() - pos_ < size) throw Malformed(where_);
    const std::uint64_t v = GetLittleEndian(data_.subspan(pos_, size));
    pos_ += size;
    return v;
  }
  std::string Text() {
    const auto size = static_cast<std::size_t>(Number(4));
    if (size > kMaxText || data_.size() - pos_ < size) throw Malformed(where_);
    std::string text(reinterpret_cast<const char*>(data_.data() + pos_), size);
    pos_ += size;
    return text;
  }
  bool Done() const { return pos_ == data_.size(); }

 private:
  std::span<const std::uint8_t> data_;
  std::size_t pos_ = 0;
  const std::string& where_;
};

struct Prefix {
  std::uint32_t version = 0;
  std::uint32_t header_length = 0;
  std::size_t DigestSize() const { return BackupChecksum::SizeFor(version); }
};

// The checks on the fixed prefix.
Prefix CheckPrefix(std::span<const std::uint8_t> prefix, const std::string& where) {
  if (prefix.size() < kPrefixSize || !std::equal(kMagic.begin(), kMagic.end(), prefix.begin())) {
    throw Malformed(where);
  }
  const auto version = static_cast<std::uint32_t>(GetLittleEndian(prefix.subspan(8, 4)));
  if (version < kOldestBackupVersion || version > kBackupVersion) {
    throw CommandError<msg::kBackupDeviceWasWrittenFormatVersion>(where, version);
  }
  const auto length = static_cast<std::uint32_t>(GetLittleEndian(prefix.subspan(12, 4)));
  if (length > kMaxHeader) throw Malformed(where);
  return {version, length};
}

BackupHeader ParseHeader(std::span<const std::uint8_t> fields, const std::string& where) {
  Reader r(fields, where);
  BackupHeader h;
  h.database_name = r.Text();
  h.data_logical_name = r.Text();
  h.log_logical_name = r.Text();
  h.data_file = r.Text();
  h.log_file = r.Text();
  h.backup_time = static_cast<std::int64_t>(r.Number(8));
  h.image_size = r.Number(8);
  if (!r.Done() || h.database_name.empty() || h.data_logical_name.empty() ||
      h.log_logical_name.empty()) {
    throw Malformed(where);
  }
  return h;
}

Bytes EncodeHeader(const BackupHeader& h) {
  Bytes fields;
  PutText(fields, h.database_name);
  PutText(fields, h.data_logical_name);
  PutText(fields, h.log_logical_name);
  PutText(fields, h.data_file);
  PutText(fields, h.log_file);
  PutU64(fields, static_cast<std::uint64_t>(h.backup_time));
  PutU64(fields, h.image_size);
  Bytes out(kMagic.begin(), kMagic.end());
  PutU32(out, kBackupVersion);
  PutU32(out, static_cast<std::uint32_t>(fields.size()));
  out.insert(out.end(), fields.begin(), fields.end());
  return out;
}

// Writes `size` bytes at `offset` of `out`, with the server's error about `path`.
void WriteAt(env::File& out, std::uint64_t offset, const void* data, std::size_t size,
             const std::string& path) {
  try {
    out.WriteAt(offset, data, size);
  } catch (const env::OsError& e) {
    throw WriteFailed(path, e.errno_value());
  }
}

}  // namespace

void WriteBackupFile(const std::string& path, BackupHeader header, const ImageSource& image) {
  header.image_size = image.size;
  if (env::ReadOnly(path)) {
    throw CommandError<msg::kCannotOpenBackupDeviceFileRead>(path, OsErrorText(EACCES));
  }
  const std::unique_ptr<env::Temporary> temporary = NewCheckedTemporary(path, "backup");
  env::File& out = temporary->file();
  BackupChecksum checksum(kBackupVersion);
  const Bytes head = EncodeHeader(header);
  checksum.Update(head.data(), head.size());
  WriteAt(out, 0, head.data(), head.size(), path);
  std::uint64_t written = head.size();
  // No bigger than the image, and not cleared: a small database's backup would otherwise
  // clear a whole piece of memory it never uses.
  const auto buffer_size = static_cast<std::size_t>(
      std::clamp<std::uint64_t>(header.image_size, 1, std::uint64_t{1} << 20));
  const std::unique_ptr<std::uint8_t[]> piece(new std::uint8_t[buffer_size]);
  std::uint8_t* const buffer = piece.get();
  for (std::uint64_t copied = 0; copied < header.image_size;) {
    const auto n =
        static_cast<std::size_t>(std::min<std::uint64_t>(header.image_size - copied, buffer_size));
    image.read(copied, buffer, n);
    checksum.Update(buffer, n);
    WriteAt(out, written, buffer, n, path);
    // Each piece is sent on its way to the disk at once, so the flush has less to wait for.
    out.StartWriteBack(written, n);
    written += n;
    copied += n;
  }
  const Bytes digest = checksum.Final();
  WriteAt(out, written, digest.data(), digest.size(), path);
  // Flushed, file and folder: a BACKUP that has returned is on the disk, whole, as the
  // kept state of a run counts on before the run changes the database.
  ReplaceTarget(*temporary);
}

void WriteBackupFile(const std::string& path, BackupHeader header, const std::string& image_path) {
  std::unique_ptr<env::File> file;
  ImageSource image;
  try {
    file = env::CurrentEnv().Open(image_path, env::OpenOptions::Read());
    image.size = file->Info().size;
  } catch (const env::OsError& e) {
    throw CommandError<msg::kCannotReadDatabaseImage>(image_path, OsErrorText(e.errno_value()));
  }
  image.read = [&](std::uint64_t offset, std::uint8_t* data, std::size_t size) {
    std::size_t got = 0;
    try {
      got = file->ReadAt(offset, data, size);
    } catch (const env::OsError&) {
    }
    if (got != size) throw CommandError<msg::kDatabaseImageUnreadable>(image_path);
  };
  WriteBackupFile(path, std::move(header), image);
}

namespace {

// An open backup file positioned after its header.
struct OpenedBackup {
  std::unique_ptr<env::File> file;
  Prefix prefix;
  BackupHeader header;
};

// Reads exactly `size` bytes at `offset`; a backup shorter than that is malformed.
void ReadExactly(env::File& in, std::uint8_t* data, std::size_t size, std::uint64_t offset,
                 const std::string& path) {
  std::size_t got = 0;
  try {
    got = in.ReadAt(offset, data, size);
  } catch (const env::OsError&) {
    throw Malformed(path);
  }
  if (got != size) throw Malformed(path);  // the backup became shorter while it was read
}

OpenedBackup OpenBackup(const std::string& path) {
  OpenedBackup b;
  std::uint64_t file_size = 0;
  try {
    b.file = env::CurrentEnv().Open(path, env::OpenOptions::Read());
  } catch (const env::OsError& e) {
    throw CommandError<msg::kCannotOpenBackupDevice>(path, OsErrorText(e.errno_value()));
  }
  try {
    file_size = b.file->Info().size;
  } catch (const env::OsError&) {
    throw Malformed(path);
  }
  std::array<std::uint8_t, kPrefixSize> prefix{};
  ReadExactly(*b.file, prefix.data(), prefix.size(), 0, path);
  b.prefix = CheckPrefix(prefix, path);
  const std::uint32_t header_length = b.prefix.header_length;
  if (file_size < kPrefixSize + header_length + b.prefix.DigestSize()) throw Malformed(path);
  Bytes fields(header_length);
  ReadExactly(*b.file, fields.data(), fields.size(), kPrefixSize, path);
  b.header = ParseHeader(fields, path);
  if (file_size - kPrefixSize - header_length - b.prefix.DigestSize() != b.header.image_size) {
    throw Malformed(path);
  }
  return b;
}

}  // namespace

struct BackupFile::Opened : OpenedBackup {};

BackupFile::BackupFile(const std::string& path)
    : path_(path), opened_(std::make_unique<Opened>(Opened{OpenBackup(path)})) {}

BackupFile::~BackupFile() = default;

const BackupHeader& BackupFile::header() const { return opened_->header; }

BackupHeader ReadBackupHeader(const std::string& path) { return OpenBackup(path).header; }

namespace {

// The checksum of the first `size` bytes of the open file.
Bytes DigestOfFirst(std::uint32_t version, env::File& in, std::uint64_t size,
                    const std::string& path) {
  BackupChecksum checksum(version);
  std::vector<std::uint8_t> buffer(std::size_t{1} << 20);
  std::uint64_t offset = 0;
  while (offset < size) {
    const auto want =
        static_cast<std::size_t>(std::min<std::uint64_t>(size - offset, buffer.size()));
    ReadExactly(in, buffer.data(), want, offset, path);
    checksum.Update(buffer.data(), want);
    offset += want;
  }
  return checksum.Final();
}

}  // namespace

BackupHeader ReadBackupFile(const std::string& path, env::File* image_out) {
  return BackupFile(path).ReadWhole(image_out);
}

BackupHeader BackupFile::ReadWhole(env::File* image_out) {
  const std::string& path = path_;
  OpenedBackup& b = *opened_;
  env::File& in = *b.file;
  const std::uint32_t version = b.prefix.version;
  const std::uint64_t image_offset = kPrefixSize + b.prefix.header_length;
  const std::uint64_t checked_size = image_offset + b.header.image_size;
  Bytes stored(b.prefix.DigestSize());
  if (image_out == nullptr) {
    ReadExactly(in, stored.data(), stored.size(), checked_size, path);
    if (DigestOfFirst(version, in, checked_size, path) != stored) throw Damaged(path);
    return b.header;
  }
  env::File* const out = image_out;
  // Every byte is read once, and the checksum is of the very bytes that are parsed and
  // written: another program changing the backup meanwhile makes the checksum fail, and
  // can never make a restore of parts of two versions.
  BackupChecksum checksum(version);
  Bytes head(image_offset);
  ReadExactly(in, head.data(), head.size(), 0, path);
  checksum.Update(head.data(), head.size());
  const Prefix prefix = CheckPrefix(std::span(head).first(kPrefixSize), path);
  const BackupHeader header =
      ParseHeader(std::span(head).subspan(kPrefixSize, prefix.header_length), path);
  if (prefix.version != version || prefix.header_length != b.prefix.header_length ||
      header.image_size != b.header.image_size) {
    throw Damaged(path);
  }
  // No bigger than the image, and not cleared: an empty database's restore would
  // otherwise fill a whole piece of memory it never uses.
  constexpr std::size_t kPiece = std::size_t{1} << 20;
  const auto buffer_size =
      static_cast<std::size_t>(std::min<std::uint64_t>(header.image_size, kPiece));
  const std::unique_ptr<std::uint8_t[]> piece(
      new std::uint8_t[std::max<std::size_t>(buffer_size, 1)]);
  std::uint8_t* const buffer = piece.get();
  std::uint64_t offset = image_offset;
  std::uint64_t written = 0;
  while (offset < checked_size) {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(checked_size - offset, kPiece));
    ReadExactly(in, buffer, n, offset, path);
    checksum.Update(buffer, n);
    WriteAt(*out, written, buffer, n, out->path());
    // Each piece is sent on its way to the disk at once, so the flush has less to wait for.
    out->StartWriteBack(written, n);
    written += n;
    offset += n;
  }
  ReadExactly(in, stored.data(), stored.size(), checked_size, path);
  if (checksum.Final() != stored) throw Damaged(path);
  // Not flushed here: the caller flushes the image once, when it puts it in place, and a
  // second flush of the same pages still waits for the disk.
  return header;
}

BackupHeader ReadBackupBytes(std::span<const std::uint8_t> data, Bytes* image) {
  static const std::string kWhere = "memory";
  if (data.size() < kPrefixSize) throw Malformed(kWhere);
  const Prefix prefix = CheckPrefix(data.first(kPrefixSize), kWhere);
  const std::size_t digest_size = prefix.DigestSize();
  if (data.size() < kPrefixSize + std::size_t{prefix.header_length} + digest_size) {
    throw Malformed(kWhere);
  }
  const BackupHeader header = ParseHeader(data.subspan(kPrefixSize, prefix.header_length), kWhere);
  const std::size_t image_offset = kPrefixSize + prefix.header_length;
  if (data.size() - image_offset - digest_size != header.image_size) throw Malformed(kWhere);
  BackupChecksum checksum(prefix.version);
  checksum.Update(data.data(), data.size() - digest_size);
  const Bytes digest = checksum.Final();
  if (!std::equal(digest.begin(), digest.end(),
                  data.end() - static_cast<std::ptrdiff_t>(digest_size))) {
    throw Damaged(kWhere);
  }
  if (image != nullptr) {
    image->assign(data.begin() + static_cast<std::ptrdiff_t>(image_offset),
                  data.end() - static_cast<std::ptrdiff_t>(digest_size));
  }
  return header;
}

}  // namespace vesk::sqlserver
