// Copy and delete with the Windows semantics the utility relies on: a copy replaces its
// destination atomically, and neither call touches a read-only file or one in use.

#include <optional>
#include <vector>

#include "env/env.h"
#include "env/file_rules.h"
#include "env/os_error.h"
#include "env/temporary.h"
#include "platform/file_error.h"
#include "platform/posix_platform.h"

namespace vesk::platform {

namespace {

// Folder part of a path with its trailing '/', "./" for a bare name.
std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? "./" : path.substr(0, slash + 1);
}

// Opens a file that exists, with the platform's error for `shown` when it cannot.
std::unique_ptr<env::File> OpenExisting(const std::string& path, const std::string& shown,
                                        const env::OpenOptions& options) {
  try {
    return env::CurrentEnv().Open(path, options);
  } catch (const env::OsError& e) {
    throw FileError(FileErrorNumber(e.errno_value(), errnum::kFileNotFound), shown);
  }
}

// What a copy checks before it writes anything, with what it holds open meanwhile: the
// source, and the destination it replaces, so that the lock seen free stays seen.
struct CheckedCopy {
  std::unique_ptr<env::File> in;
  env::FileInfo source_info;
  std::string target;
  std::unique_ptr<env::File> held;
};

CheckedCopy CheckCopy(const std::string& source, const std::string& destination) {
  env::Env& env = env::CurrentEnv();
  std::unique_ptr<env::File> in = OpenExisting(source, source, env::OpenOptions::Read());
  env::FileInfo source_info;
  try {
    source_info = in->Info();
  } catch (const env::OsError&) {
    throw FileError(errnum::kPathFileAccess, source);
  }
  if (source_info.kind != env::FileKind::kRegular) throw FileError(errnum::kPathFileAccess, source);

  // A copy over a link writes the file the link names, as a plain copy would.
  std::string target = destination;
  const std::optional<env::FileInfo> link = env.StatLink(destination);
  if (link && link->kind == env::FileKind::kLink) {
    try {
      target = env.Canonical(destination);
    } catch (const env::OsError&) {
      // A dangling link: the copy replaces the link itself.
    }
  }
  const std::string folder = FolderOf(target);
  const std::string name = target.substr(folder.size());
  const std::optional<env::FileInfo> folder_info = env.Stat(folder);
  if (name.empty() || !folder_info || folder_info->kind != env::FileKind::kFolder) {
    throw FileError(errnum::kPathNotFound, destination);
  }

  // An existing destination is replaced only where Windows would overwrite it.
  const std::optional<env::FileInfo> dest_info = env.Stat(target);
  std::unique_ptr<env::File> held;
  if (dest_info) {
    // Only a file is replaced: a copy renamed over a folder, a pipe or a device (or over
    // what a link to one names) would destroy it.
    if (dest_info->kind != env::FileKind::kRegular) {
      throw FileError(errnum::kPathFileAccess, destination);
    }
    // A file copied onto itself (a link, or the same file by another name) would be
    // replaced by a copy of itself and lose its other names: Windows refuses it.
    if (source_info.id == dest_info->id) throw FileError(errnum::kPermissionDenied, destination);
    if (env::ReadOnly(*dest_info)) throw FileError(errnum::kPermissionDenied, destination);
    held = OpenExisting(target, destination, {.nonblocking = true});
    if (env::InUse(*held)) throw FileError(errnum::kPermissionDenied, destination);
  }
  return {std::move(in), source_info, target, std::move(held)};
}

}  // namespace

void PosixPlatform::CheckCopyFile(const std::string& source, const std::string& destination) {
  CheckCopy(source, destination);
}

void PosixPlatform::CopyFile(const std::string& source, const std::string& destination) {
  const CheckedCopy checked = CheckCopy(source, destination);
  const env::FileInfo& source_info = checked.source_info;
  const std::string& target = checked.target;
  const std::unique_ptr<env::File>& in = checked.in;

  // A new file takes the source's permissions, writable by its owner so that the
  // application can keep using it; the umask applies as to any new file. A replaced one
  // keeps its own (Temporary::ReplaceTarget).
  std::optional<env::Temporary> made;
  try {
    made.emplace(target, "vesk", (source_info.mode & 0777) | 0200);
  } catch (const env::OsError& e) {
    throw FileError(FileErrorNumber(e.errno_value(), errnum::kPathNotFound), destination);
  }
  env::Temporary& temp = *made;
  std::vector<char> buffer(1 << 20);
  for (std::uint64_t offset = 0;;) {
    std::size_t n = 0;
    try {
      n = in->ReadAt(offset, buffer.data(), buffer.size());
    } catch (const env::OsError& e) {
      throw FileError(FileErrorNumber(e.errno_value(), errnum::kPathFileAccess), source);
    }
    if (n == 0) break;
    try {
      temp.file().WriteAt(offset, buffer.data(), n);
    } catch (const env::OsError& e) {
      throw FileError(FileErrorNumber(e.errno_value(), errnum::kPathFileAccess), destination);
    }
    offset += n;
  }
  try {
    // A copy keeps the source's modification time, as Windows' copy does.
    temp.file().SetModified(source_info.modified);
    // Flushed, file and folder: the destination is the old file or the new one, whole,
    // whenever the machine stops, and the new one once the copy has returned.
    temp.ReplaceTarget();
  } catch (const env::OsError& e) {
    throw FileError(FileErrorNumber(e.errno_value(), errnum::kPathFileAccess), destination);
  }
}

namespace {

// What a delete checks before it removes the file; what it returns holds the file open
// until the removal, so that the lock seen free stays seen.
std::unique_ptr<env::File> CheckDelete(const std::string& path) {
  env::Env& env = env::CurrentEnv();
  const std::optional<env::FileInfo> info = env.StatLink(path);
  if (!info) {
    // Opening says why it is not there to see (missing, or a folder not searchable).
    OpenExisting(path, path, {.follow_links = false, .nonblocking = true});
    throw FileError(errnum::kFileNotFound, path);
  }
  if (info->kind == env::FileKind::kFolder) throw FileError(errnum::kPathFileAccess, path);
  std::unique_ptr<env::File> held;
  if (info->kind == env::FileKind::kRegular) {
    // Checked by mode, not by access(): root may write anything, Windows' rule does not bend.
    if (env::ReadOnly(*info)) throw FileError(errnum::kPathFileAccess, path);
    held = OpenExisting(path, path, {.follow_links = false, .nonblocking = true});
    if (env::InUse(*held)) throw FileError(errnum::kPermissionDenied, path);
  }
  return held;
}

}  // namespace

void PosixPlatform::CheckDeleteFile(const std::string& path) { CheckDelete(path); }

void PosixPlatform::DeleteFile(const std::string& path) {
  env::Env& env = env::CurrentEnv();
  const std::unique_ptr<env::File> held = CheckDelete(path);
  try {
    env.Remove(path);
  } catch (const env::OsError& e) {
    throw FileError(FileErrorNumber(e.errno_value(), errnum::kFileNotFound), path);
  }
}

}  // namespace vesk::platform

namespace vesk::platform {

void PosixPlatform::ClearAbandonedTemporaries(const std::string& folder) {
  env::RemoveAbandonedTemporaries(folder);
}

}  // namespace vesk::platform
