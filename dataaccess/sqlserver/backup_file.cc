#include "dataaccess/sqlserver/backup_file.h"

#include <fmt/format.h>
#include <openssl/evp.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "dataaccess/sqlserver/errors.h"
#include "dataaccess/sqlserver/file_util.h"

namespace vesk::sqlserver {

namespace {

constexpr std::array<std::uint8_t, 8> kMagic{'V', 'E', 'S', 'K', 'B', 'A', 'K', 0};
constexpr std::uint32_t kVersion = 1;
constexpr std::size_t kPrefixSize = 16;  // magic, version, header length
constexpr std::size_t kDigestSize = 32;
constexpr std::uint32_t kMaxHeader = 1 << 20;
constexpr std::uint32_t kMaxText = 1 << 16;

class Sha256 {
 public:
  Sha256() : ctx_(EVP_MD_CTX_new(), EVP_MD_CTX_free) {
    if (!ctx_ || EVP_DigestInit_ex(ctx_.get(), EVP_sha256(), nullptr) != 1) {
      throw CommandError("The checksum of the backup cannot be computed.");
    }
  }
  void Update(const void* data, std::size_t size) { EVP_DigestUpdate(ctx_.get(), data, size); }
  std::array<std::uint8_t, kDigestSize> Final() {
    std::array<std::uint8_t, kDigestSize> digest{};
    unsigned int length = 0;
    EVP_DigestFinal_ex(ctx_.get(), digest.data(), &length);
    return digest;
  }

 private:
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx_;
};

struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f != nullptr) std::fclose(f);
  }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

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

// The checks on the fixed prefix: returns the header length.
std::uint32_t CheckPrefix(std::span<const std::uint8_t> prefix, const std::string& where) {
  if (prefix.size() < kPrefixSize || !std::equal(kMagic.begin(), kMagic.end(), prefix.begin())) {
    throw Malformed(where);
  }
  const auto version = static_cast<std::uint32_t>(GetLittleEndian(prefix.subspan(8, 4)));
  if (version != kVersion) {
    throw CommandError(fmt::format(
        "The backup on device '{}' was written in format version {}, which this server cannot "
        "read. RESTORE DATABASE is terminating abnormally.",
        where, version));
  }
  const auto length = static_cast<std::uint32_t>(GetLittleEndian(prefix.subspan(12, 4)));
  if (length > kMaxHeader) throw Malformed(where);
  return length;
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
  PutU32(out, kVersion);
  PutU32(out, static_cast<std::uint32_t>(fields.size()));
  out.insert(out.end(), fields.begin(), fields.end());
  return out;
}

void WriteAll(std::FILE* f, const void* data, std::size_t size, const std::string& path) {
  if (size != 0 && std::fwrite(data, 1, size, f) != size) {
    throw CommandError(fmt::format("Write on \"{}\" failed. {}.", path, OsErrorText(errno)));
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
  header.image_size = std::filesystem::file_size(image_path, ec);
  if (ec) throw CommandError(fmt::format("Cannot read the database image \"{}\".", image_path));

  RemoveAbandonedTemporaries(path, "tmp");
  TemporaryFile temporary_file(path, "tmp");
  const std::string& temporary = temporary_file.path();
  {
    File out(std::fopen(temporary.c_str(), "wb"));
    if (!out) {
      throw CommandError(
          fmt::format("Cannot open backup device '{}'. {}.", path, OsErrorText(errno)));
    }
    Sha256 sha;
    const Bytes head = EncodeHeader(header);
    sha.Update(head.data(), head.size());
    WriteAll(out.get(), head.data(), head.size(), path);
    std::array<std::uint8_t, 1 << 16> buffer{};
    std::uint64_t copied = 0;
    while (true) {
      const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), image.get());
      if (n == 0) break;
      sha.Update(buffer.data(), n);
      WriteAll(out.get(), buffer.data(), n, path);
      copied += n;
    }
    if (std::ferror(image.get()) || copied != header.image_size) {
      throw CommandError(fmt::format("Cannot read the database image \"{}\".", image_path));
    }
    const auto digest = sha.Final();
    WriteAll(out.get(), digest.data(), digest.size(), path);
    if (std::fflush(out.get()) != 0) {
      throw CommandError(fmt::format("Write on \"{}\" failed. {}.", path, OsErrorText(errno)));
    }
    out.reset();
    FsyncFile(temporary);
    RenameFile(temporary, path);
    temporary_file.Keep();
    FsyncFolderOf(path);
  }
}

namespace {

// An open backup file positioned after its header.
struct OpenedBackup {
  File file;
  std::array<std::uint8_t, kPrefixSize> prefix{};
  Bytes fields;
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
  if (std::fread(b.prefix.data(), 1, b.prefix.size(), b.file.get()) != b.prefix.size()) {
    throw Malformed(path);
  }
  const std::uint32_t header_length = CheckPrefix(b.prefix, path);
  if (file_size < kPrefixSize + header_length + kDigestSize) throw Malformed(path);
  b.fields.resize(header_length);
  if (std::fread(b.fields.data(), 1, b.fields.size(), b.file.get()) != b.fields.size()) {
    throw Malformed(path);
  }
  b.header = ParseHeader(b.fields, path);
  if (file_size - kPrefixSize - header_length - kDigestSize != b.header.image_size) {
    throw Malformed(path);
  }
  return b;
}

}  // namespace

BackupHeader ReadBackupHeader(const std::string& path) { return OpenBackup(path).header; }

BackupHeader ReadBackupFile(const std::string& path, const std::string& image_out) {
  OpenedBackup b = OpenBackup(path);
  std::FILE* in = b.file.get();
  const BackupHeader& header = b.header;
  const auto& prefix = b.prefix;
  const Bytes& fields = b.fields;
  Sha256 sha;
  sha.Update(prefix.data(), prefix.size());
  sha.Update(fields.data(), fields.size());
  File out;
  if (!image_out.empty()) {
    out.reset(std::fopen(image_out.c_str(), "wb"));
    if (!out) {
      throw CommandError(fmt::format("Cannot write \"{}\". {}.", image_out, OsErrorText(errno)));
    }
  }
  std::array<std::uint8_t, 1 << 16> buffer{};
  std::uint64_t left = header.image_size;
  while (left > 0) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size()));
    if (std::fread(buffer.data(), 1, want, in) != want) throw Malformed(path);
    sha.Update(buffer.data(), want);
    if (out) WriteAll(out.get(), buffer.data(), want, image_out);
    left -= want;
  }
  std::array<std::uint8_t, kDigestSize> stored{};
  if (std::fread(stored.data(), 1, stored.size(), in) != stored.size()) {
    throw Malformed(path);
  }
  if (sha.Final() != stored) throw Damaged(path);
  if (out && std::fflush(out.get()) != 0) {
    throw CommandError(fmt::format("Write on \"{}\" failed. {}.", image_out, OsErrorText(errno)));
  }
  return header;
}

BackupHeader ReadBackupBytes(std::span<const std::uint8_t> data, Bytes* image) {
  static const std::string kWhere = "memory";
  if (data.size() < kPrefixSize) throw Malformed(kWhere);
  const std::uint32_t header_length = CheckPrefix(data.first(kPrefixSize), kWhere);
  if (data.size() < kPrefixSize + std::size_t{header_length} + kDigestSize) {
    throw Malformed(kWhere);
  }
  const BackupHeader header = ParseHeader(data.subspan(kPrefixSize, header_length), kWhere);
  const std::size_t image_offset = kPrefixSize + header_length;
  if (data.size() - image_offset - kDigestSize != header.image_size) throw Malformed(kWhere);
  Sha256 sha;
  sha.Update(data.data(), data.size() - kDigestSize);
  const auto digest = sha.Final();
  if (!std::equal(digest.begin(), digest.end(), data.end() - kDigestSize)) throw Damaged(kWhere);
  if (image != nullptr) {
    image->assign(data.begin() + static_cast<std::ptrdiff_t>(image_offset),
                  data.end() - kDigestSize);
  }
  return header;
}

}  // namespace vesk::sqlserver
