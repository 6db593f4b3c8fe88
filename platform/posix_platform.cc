/*
 * Answers where the program runs and what a path holds, from /proc, the environment and the file
 * layer. The staging root comes from a setting or, failing that, from the program folder matched
 * against the mount table. The file queries share one pattern: stat the path, sort by kind, then
 * consult the DOS attributes. Nothing is cached here, so an answer holds only for the moment it
 * was read.
 */
#include "platform/posix_platform.h"

#include <cstdlib>
#include <sstream>
#include <vector>

#include "env/env.h"
#include "env/file_identity.h"
#include "env/os_error.h"
#include "platform/dos_attributes.h"
#include "platform/error.h"

namespace vesk::platform {

namespace {

// Undoes the octal escapes (\040 for a blank and so on) of /proc/self/mountinfo.
std::string UnescapeMountField(const std::string& field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    // A backslash counts as an escape only with three octal digits after it; anything else is
    // copied as it stands. In my\040disk, 040 octal is 32, a blank, and i skips the three digits.
    if (field[i] == '\\' && i + 3 < field.size()) {
      const std::string octal = field.substr(i + 1, 3);
      if (octal.find_first_not_of("01234567") == std::string::npos) {
        out += static_cast<char>(std::stoi(octal, nullptr, 8));
        i += 3;
        continue;
      }
    }
    out += field[i];
  }
  return out;
}

bool IsBelow(const std::string& path, const std::string& folder) {
  if (folder == "/") return true;
  // The character after the prefix must be '/', or /database would count as below /data.
  return path == folder ||
         (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
          path[folder.size()] == '/');
}

// The longest mount point in /proc/self/mountinfo that holds `path`.
std::string MountPointOf(const std::string& path) {
  std::string text;
  try {
    text = env::ReadWholeFile("/proc/self/mountinfo");
  } catch (const env::OsError&) {
    // Without the table, the root holds everything.
  }
  std::istringstream mountinfo(text);
  std::string best = "/";
  std::string line;
  while (std::getline(mountinfo, line)) {
    std::istringstream fields(line);
    std::string id, parent, device, root, mount_point;
    if (!(fields >> id >> parent >> device >> root >> mount_point)) continue;
    // Unescaped only after the split at blanks, since a decoded blank would cut the mount point
    // short.
    mount_point = UnescapeMountField(mount_point);
    if (IsBelow(path, mount_point) && mount_point.size() > best.size()) best = mount_point;
  }
  return best;
}

bool HasHiddenOrSystemAttribute(const std::string& path) {
  const std::optional<std::string> value = env::CurrentEnv().ReadAttribute(path, kDosAttributeName);
  // No attribute, or a file system without extended attributes: an ordinary file.
  if (!value || value->empty()) return false;
  // A value that does not parse counts as no attributes at all.
  const auto attributes = ParseDosAttributes(*value);
  return attributes && (*attributes & (kDosHidden | kDosSystem)) != 0;
}

}  // namespace

std::string PosixPlatform::ProgramFolder() {
  std::string path;
  try {
    path = env::CurrentEnv().ReadLink("/proc/self/exe");
  } catch (const env::OsError&) {
  }
  if (path.empty()) throw Error(errnum::kPathFileAccess, "Path/File access error: /proc/self/exe");
  return path.substr(0, path.rfind('/') + 1);
}

std::string PosixPlatform::StagingRoot() {
  std::string root = Setting("VESK_STAGING_ROOT");
  // Setting gives the same empty text for a variable that is unset and one set to nothing, so both
  // fall back to the mount table.
  if (root.empty()) {
    std::string folder = ProgramFolder();
    if (folder.size() > 1) folder.pop_back();
    root = MountPointOf(folder);
  }
  // back() needs a character: root is a non-empty setting or a mount point, which is at least "/".
  if (root.back() != '/') root += '/';
  return root;
}

bool PosixPlatform::PlainFileExists(const std::string& path) {
  const std::optional<env::FileInfo> info = env::CurrentEnv().Stat(path);
  if (!info || info->kind != env::FileKind::kRegular) return false;
  return !HasHiddenOrSystemAttribute(path);
}

bool PosixPlatform::FileOrFolderExists(const std::string& path) {
  const std::optional<env::FileInfo> info = env::CurrentEnv().Stat(path);
  if (!info || (info->kind != env::FileKind::kRegular && info->kind != env::FileKind::kFolder)) {
    return false;
  }
  return !HasHiddenOrSystemAttribute(path);
}

// Tests in the same order as PlainFileExists, so the text is empty just where that query says
// true.
std::string PosixPlatform::WhyNotPlainFile(const std::string& path) {
  const std::optional<env::FileInfo> info = env::CurrentEnv().Stat(path);
  if (!info) return "not there";
  if (info->kind == env::FileKind::kFolder) {
    return HasHiddenOrSystemAttribute(path) ? "a hidden folder" : "a folder";
  }
  if (info->kind != env::FileKind::kRegular) return "not a plain file";
  if (HasHiddenOrSystemAttribute(path)) return "hidden or system file";
  return "";
}

bool PosixPlatform::SameFile(const std::string& a, const std::string& b) {
  return env::SameFile(a, b);
}

std::string PosixPlatform::Setting(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  return value != nullptr ? value : "";
}

}  // namespace vesk::platform
