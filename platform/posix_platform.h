#pragma once

#include <string>

#include "platform/platform.h"

namespace vesk::platform {

// The platform on Linux, mapped as follows:
// - program folder: the folder of /proc/self/exe;
// - staging root: the mount point of the file system that holds the program folder, or
//   VESK_STAGING_ROOT when set;
// - hidden and system files: the DOS attributes in the user.DOSATTRIB extended attribute;
// - read-only file: no write permission bit for anyone (checked by mode, not by access(),
//   because root may write anything);
// - file in use: another open file description holds a POSIX record lock or a flock lock;
// - message box: one line on standard error, plus a modal dialog (zenity, else xmessage)
//   where a graphical display is available.
// Symbolic links are followed by the file queries: a link counts as what it points to,
// as a Windows file query sees a link's target. DeleteFile removes the link itself.
class PosixPlatform : public Platform {
 public:
  std::string ProgramFolder() override;
  std::string StagingRoot() override;
  bool PlainFileExists(const std::string& path) override;
  bool FileOrFolderExists(const std::string& path) override;
  std::string WhyNotPlainFile(const std::string& path) override;
  bool SameFile(const std::string& a, const std::string& b) override;
  void CopyFile(const std::string& source, const std::string& destination) override;
  void DeleteFile(const std::string& path) override;
  void CheckCopyFile(const std::string& source, const std::string& destination) override;
  void CheckDeleteFile(const std::string& path) override;
  void ClearAbandonedTemporaries(const std::string& folder) override;
  void MessageBox(const std::string& text) override;
  std::string Setting(const std::string& name) override;
};

// Caption of the message box, and prefix of its line on standard error.
inline constexpr const char* kMessageCaption = "vesk-restore";

}  // namespace vesk::platform
