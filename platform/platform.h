#pragma once

#include <string>

namespace vesk::platform {

// Everything the utility asks of the operating system. The POSIX implementation says
// how each Windows notion maps onto Linux (posix_platform.h); tests wrap it to inject
// faults. Failures are thrown as vesk::Error.
class Platform {
 public:
  virtual ~Platform() = default;

  // Folder of the running executable, with a trailing separator.
  virtual std::string ProgramFolder() = 0;
  // Root of the drive that holds the program's folder, with a trailing separator.
  // VESK_STAGING_ROOT, when set, names it instead.
  virtual std::string StagingRoot() = 0;

  // File query with no attribute flags: true for an ordinary or read-only file; false for
  // a folder, a hidden or system file, or nothing at all.
  virtual bool PlainFileExists(const std::string& path) = 0;
  // File query that includes folders: true for a folder or any non-hidden file.
  virtual bool FileOrFolderExists(const std::string& path) = 0;
  // Why PlainFileExists does not see `path`, in a few words ("not there", "a folder",
  // "hidden", ...); empty when it does. Only for telling a user; decides nothing.
  virtual std::string WhyNotPlainFile(const std::string& path) {
    return PlainFileExists(path) ? "" : "not there";
  }

  // True when both paths reach one file (links followed, hard links too); false when
  // either is missing. No default: a platform that answered false would skip the check
  // that keeps a staged file from being a live one.
  virtual bool SameFile(const std::string& a, const std::string& b) = 0;

  // Copy with overwrite; the old destination stays whole when the copy fails.
  virtual void CopyFile(const std::string& source, const std::string& destination) = 0;
  // Fails for a read-only file or one that another process holds.
  virtual void DeleteFile(const std::string& path) = 0;
  // What CopyFile and DeleteFile would refuse, thrown as they would throw it, without
  // touching anything: a plan asks these instead of writing. No default: a platform that
  // refused nothing would let a plan promise a copy or a delete that the run cannot make.
  virtual void CheckCopyFile(const std::string& source, const std::string& destination) = 0;
  virtual void CheckDeleteFile(const std::string& path) = 0;
  // Removes what runs killed while they made a file in `folder` left behind: temporaries
  // that no running program holds. Never fails.
  virtual void ClearAbandonedTemporaries(const std::string& folder) = 0;

  // Modal message box with a single OK button and the platform's default caption.
  virtual void MessageBox(const std::string& text) = 0;

  // Environment setting, empty when unset.
  virtual std::string Setting(const std::string& name) = 0;
};

}  // namespace vesk::platform
