/*
 * Writes and reads database backups in one layout: a 16-byte prefix, a block of header fields, the
 * raw database image, then a checksum over all that comes before it. Writing builds the whole
 * backup in a temporary file and hands it over once it is complete. Reading checks the prefix, the
 * fields and the exact file size in OpenBackup, then either verifies the checksum alone or copies
 * the image out while summing it. ReadBackupBytes applies the same checks to a backup held in
 * memory. Structural faults end in Malformed, and a wrong checksum ends in Damaged.
 */
#include "dataaccess/sqlserver/backup_file.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "dataaccess/sqlserver/backup_checksum.h"
#include "dataaccess/sqlserver/errors.h"
#include "dataaccess/sqlserver/file_util.h"
#include "env/file_rules.h"

namespace vesk::sqlserver {

namespace {

constexpr std::array<std::uint8_t, 8> kMagic{'V', 'E', 'S', 'K', 'B', 'A', 'K', 0};
constexpr std::size_t kPrefixSize = 16;  // magic, version, header length
// Both limits bound lengths read from the input before the checksum has vouched for them. Five
// texts at their limit with their length fields, plus two 8-byte numbers, make 5 * (4 + 65536) +
// 16 = 327716 bytes, well under this cap of 1048576.
constexpr std::uint32_t kMaxHeader = 1 << 20;
constexpr std::uint32_t kMaxText = 1 << 16;

// The result of fclose is dropped, so a writer that must know its bytes got out has to flush and
// check first, as WriteBackupFile does.
struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f != nullptr) std::fclose(f);
  }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Shifting the value out byte by byte puts the lowest byte first whatever the machine's own order:
// 258 becomes 2, 1, 0, 0.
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

// Walks from the last byte to the first, so the first ends up lowest: 2, 1, 0, 0 gives 258. The
// span may hold at most 8 bytes, or the high ones are shifted out.
std::uint64_t GetLittleEndian(std::span<const std::uint8_t> bytes) {
  std::uint64_t v = 0;
  for (std::size_t i = bytes.size(); i-- > 0;) v = (v << 8) | bytes[i];
  return v;
}

// Builds the error without throwing it, so each caller writes the throw itself.
Error Malformed(const std::string& where) {
  return CommandError(fmt::format(
      "The media family on device '{}' is incorrectly formed. SQL Server cannot process this "
      "media family. RESTORE DATABASE is terminating abnormally.",
      where));
}

Error Damaged(const std::string& where) {
  return CommandError(fmt::format(
      "The backup set on device '{}' is damaged: its checksum does not match its contents. "
      "RESTORE DATABASE is terminating abnormally.",
      where));
}

// Reads the fields in sequence and throws Malformed as soon as one would run past the end. It
// keeps a reference to `where`, so that string must outlive the reader.
class Reader {
 public:
  Reader(std::span<const std::uint8_t> data, const std::string& where)
      : data_(data), where_(where) {}
  std::uint64_t Number(std::size_t size) {
    // pos_ never exceeds the size, so the subtraction cannot wrap, whereas adding an untrusted
    // size to pos_ might.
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
  // The size test comes first because the comparison and the subspans below need all 16 bytes.
  if (prefix.size() < kPrefixSize || !std::equal(kMagic.begin(), kMagic.end(), prefix.begin())) {
    throw Malformed(where);
  }
  const auto version = static_cast<std::uint32_t>(GetLittleEndian(prefix.subspan(8, 4)));
  // The version is judged before the length, so a backup in an unknown format gets its own
  // message. It also has to pass before DigestSize is asked, since the checksum's size depends on
  // it.
  if (version < kOldestBackupVersion || version > kBackupVersion) {
    throw CommandError(fmt::format(
        "The backup on device '{}' was written in format version {}, which this server cannot "
        "read. RESTORE DATABASE is terminating abnormally.",
        where, version));
  }
  const auto length = static_cast<std::uint32_t>(GetLittleEndian(prefix.subspan(12, 4)));
  if (length > kMaxHeader) throw Malformed(where);
  return {version, length};
}

// The order of reads must match the order of writes in EncodeHeader, as the fields carry no tags.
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
  // Bytes left over are refused as firmly as missing ones. The three names must not be empty, but
  // the two file paths may be.
  if (!r.Done() || h.database_name.empty() || h.data_logical_name.empty() ||
      h.log_logical_name.empty()) {
    throw Malformed(where);
  }
  return h;
}

// The fields are built first because their total size goes into the prefix ahead of them. With 24
// bytes of text they take 5 * 4 + 24 + 16 = 60 bytes, so the image starts at offset 76.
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

// `path` serves the error message alone; WriteBackupFile passes the backup device there, not the
// temporary being written.
void WriteAll(std::FILE* f, const void* data, std::size_t size, const std::string& path) {
  if (size != 0 && std::fwrite(data, 1, size, f) != size) {
    throw WriteFailed(path, errno);
  }
}

}  // namespace

void WriteBackupFile(const std::string& path, BackupHeader header, const std::string& image_path) {
  File image(std::fopen(image_path.c_str(), "rb"));
  if (!image) {
    throw CommandError(
        fmt::format("Cannot read the database image \"{}\". {}.", image_path, OsErrorText(errno)));
  }
  std::error_code ec;
  // The size is needed now because the header precedes the image in the file. Whatever size the
  // caller put in the header is overwritten.
  header.image_size = std::filesystem::file_size(image_path, ec);
  if (ec) throw CommandError(fmt::format("Cannot read the database image \"{}\".", image_path));

  // The target itself has to be asked, since the bytes go to a temporary and opening that tells
  // nothing about the target. No system call has failed here, so the error text comes from a fixed
  // EACCES.
  if (env::ReadOnly(path)) {
    throw CommandError(fmt::format("Cannot open backup device '{}'. {}: the file is read-only.",
                                   path, OsErrorText(EACCES)));
  }
  const std::unique_ptr<env::Temporary> temporary_file = NewTemporary(path, "backup");
  const std::string& temporary = temporary_file->path();
  {
    File out(std::fopen(temporary.c_str(), "wb"));
    if (!out) {
      throw CommandError(
          fmt::format("Cannot open backup device '{}'. {}.", path, OsErrorText(errno)));
    }
    BackupChecksum checksum(kBackupVersion);
    const Bytes head = EncodeHeader(header);
    // The checksum takes in the prefix and fields as well as the image, in file order, so a
    // changed name or size is caught too.
    checksum.Update(head.data(), head.size());
    WriteAll(out.get(), head.data(), head.size(), path);
    std::array<std::uint8_t, 1 << 16> buffer{};
    std::uint64_t copied = 0;
    while (true) {
      const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), image.get());
      // Zero means the end of the image or a read error; the ferror test after the loop tells them
      // apart.
      if (n == 0) break;
      checksum.Update(buffer.data(), n);
      WriteAll(out.get(), buffer.data(), n, path);
      copied += n;
    }
    // An image that grew or shrank during the copy no longer fits the size already written in the
    // header, so the backup is given up.
    if (std::ferror(image.get()) || copied != header.image_size) {
      throw CommandError(fmt::format("Cannot read the database image \"{}\".", image_path));
    }
    const Bytes digest = checksum.Final();
    WriteAll(out.get(), digest.data(), digest.size(), path);
    // fwrite may leave bytes in the stream's buffer, so a full disk can show up as late as this
    // flush.
    if (std::fflush(out.get()) != 0) {
      throw WriteFailed(path, errno);
    }
    // The stream is closed before the temporary takes the target's place, and a throw anywhere
    // above skips the replacement.
    out.reset();
    ReplaceTarget(*temporary_file);
  }
}

namespace {

// An open backup file positioned after its header.
struct OpenedBackup {
  File file;
  Prefix prefix;
  BackupHeader header;
};

OpenedBackup OpenBackup(const std::string& path) {
  OpenedBackup b;
  b.file.reset(std::fopen(path.c_str(), "rb"));
  if (!b.file) {
    throw CommandError(
        fmt::format("Cannot open backup device '{}'. {}.", path, OsErrorText(errno)));
  }
  std::error_code ec;
  const std::uint64_t file_size = std::filesystem::file_size(path, ec);
  if (ec) throw Malformed(path);
  std::array<std::uint8_t, kPrefixSize> prefix{};
  if (std::fread(prefix.data(), 1, prefix.size(), b.file.get()) != prefix.size()) {
    throw Malformed(path);
  }
  b.prefix = CheckPrefix(prefix, path);
  const std::uint32_t header_length = b.prefix.header_length;
  // This must precede the subtraction below: the sizes are unsigned, and a file shorter than its
  // fixed parts would wrap to a huge number. It also keeps the buffer for the fields from
  // exceeding the file.
  if (file_size < kPrefixSize + header_length + b.prefix.DigestSize()) throw Malformed(path);
  Bytes fields(header_length);
  if (std::fread(fields.data(), 1, fields.size(), b.file.get()) != fields.size()) {
    throw Malformed(path);
  }
  b.header = ParseHeader(fields, path);
  // The image must fill exactly what is left. With 60 bytes of fields and a 32-byte checksum, a
  // file of 8300 bytes has to declare an image of 8192.
  if (file_size - kPrefixSize - header_length - b.prefix.DigestSize() != b.header.image_size) {
    throw Malformed(path);
  }
  return b;
}

}  // namespace

// The checksum is not verified here, so the header is known to be well formed but not to be
// undamaged.
BackupHeader ReadBackupHeader(const std::string& path) { return OpenBackup(path).header; }

namespace {

// The checksum of the first `size` bytes of the open file.
Bytes DigestOfFirst(std::uint32_t version, int fd, std::uint64_t size, const std::string& path) {
  BackupChecksum checksum(version);
  std::vector<std::uint8_t> buffer(std::size_t{1} << 20);
  std::uint64_t offset = 0;
  while (offset < size) {
    const auto want =
        static_cast<std::size_t>(std::min<std::uint64_t>(size - offset, buffer.size()));
    // pread takes its own offset and leaves the file position alone, so it does not matter how far
    // the stream has read.
    const ssize_t n = pread(fd, buffer.data(), want, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw Malformed(path);
    checksum.Update(buffer.data(), static_cast<std::size_t>(n));
    offset += static_cast<std::uint64_t>(n);
  }
  return checksum.Final();
}

// Closes a file descriptor when it goes.
struct Descriptor {
  int fd;
  ~Descriptor() {
    if (fd >= 0) close(fd);
  }
};

// Loops because pread may return fewer bytes than asked. A size of zero reads nothing and
// succeeds.
void PreadAll(int fd, std::uint8_t* data, std::size_t size, std::uint64_t offset,
              const std::string& path) {
  while (size > 0) {
    const ssize_t n = pread(fd, data, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw Malformed(path);  // the backup became shorter while it was read
    data += n;
    size -= static_cast<std::size_t>(n);
    offset += static_cast<std::uint64_t>(n);
  }
}

// Writes at the descriptor's current position, so successive calls append in order; a short write
// continues with the rest.
void WriteAllTo(int fd, const std::uint8_t* data, std::size_t size, const std::string& path) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw WriteFailed(path, errno);
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

}  // namespace

BackupHeader ReadBackupFile(const std::string& path, const std::string& image_out) {
  OpenedBackup b = OpenBackup(path);
  const int in = fileno(b.file.get());
  const std::uint32_t version = b.prefix.version;
  const std::uint64_t image_offset = kPrefixSize + b.prefix.header_length;
  const std::uint64_t checked_size = image_offset + b.header.image_size;
  Bytes stored(b.prefix.DigestSize());
  // An empty output path means verify only: the checksum is compared and no image is written.
  if (image_out.empty()) {
    PreadAll(in, stored.data(), stored.size(), checked_size, path);
    if (DigestOfFirst(version, in, checked_size, path) != stored) throw Damaged(path);
    return b.header;
  }

  // Without O_CREAT the output file must already exist. O_TRUNC empties it, which happens after
  // OpenBackup has accepted the backup's structure.
  const Descriptor out{open(image_out.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC)};
  if (out.fd < 0) {
    throw CommandError(fmt::format("Cannot write \"{}\". {}.", image_out, OsErrorText(errno)));
  }
  // Every byte is read once, and the checksum is of the very bytes that are parsed and
  // written: another program changing the backup meanwhile makes the checksum fail, and
  // can never make a restore of parts of two versions.
  BackupChecksum checksum(version);
  Bytes head(image_offset);
  PreadAll(in, head.data(), head.size(), 0, path);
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
  off_t written = 0;
  while (offset < checked_size) {
    // The bytes left never exceed the image size, so n fits the buffer even when that is smaller
    // than kPiece. An image of 1.5 MiB goes as 1 MiB and then 0.5 MiB.
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(checked_size - offset, kPiece));
    PreadAll(in, buffer, n, offset, path);
    checksum.Update(buffer, n);
    WriteAllTo(out.fd, buffer, n, image_out);
    // Each piece is sent on its way to the disk at once, so the flush has less to wait for.
    sync_file_range(out.fd, written, static_cast<off_t>(n), SYNC_FILE_RANGE_WRITE);
    written += static_cast<off_t>(n);
    offset += n;
  }
  PreadAll(in, stored.data(), stored.size(), checked_size, path);
  // The verdict comes after the image has been written, so when this throws the caller must
  // discard the output file.
  if (checksum.Final() != stored) throw Damaged(path);
  // Not flushed here: the caller flushes the image once, when it puts it in place, and a
  // second flush of the same pages still waits for the disk.
  return header;
}

// `image` may be null when the header and the verification are all that is wanted.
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
  // The size check above keeps this subtraction from wrapping.
  if (data.size() - image_offset - digest_size != header.image_size) throw Malformed(kWhere);
  BackupChecksum checksum(prefix.version);
  checksum.Update(data.data(), data.size() - digest_size);
  const Bytes digest = checksum.Final();
  if (!std::equal(digest.begin(), digest.end(),
                  data.end() - static_cast<std::ptrdiff_t>(digest_size))) {
    throw Damaged(kWhere);
  }
  // The image is handed over after the checksum has matched, so a failed call leaves the caller's
  // bytes untouched.
  if (image != nullptr) {
    image->assign(data.begin() + static_cast<std::ptrdiff_t>(image_offset),
                  data.end() - static_cast<std::ptrdiff_t>(digest_size));
  }
  return header;
}

}  // namespace vesk::sqlserver
