/*
 * Turns a failed call into an Error in two steps: FileErrorNumber reduces errno to a run-time
 * number, and FileError adds the text and path.
 */
#include "platform/file_error.h"

#include <cerrno>

namespace vesk::platform {

Error FileError(long number, const std::string& path) {
  const char* text = "Path/File access error";
  switch (number) {
    case errnum::kFileNotFound:
      text = "File not found";
      break;
    case errnum::kDiskFull:
      text = "Disk full";
      break;
    case errnum::kPermissionDenied:
      text = "Permission denied";
      break;
    case errnum::kPathNotFound:
      text = "Path not found";
      break;
    default:
      // Replaces an unlisted number so that it agrees with the default text.
      number = errnum::kPathFileAccess;
      break;
  }
  return Error(number, std::string(text) + ": " + path);
}

long FileErrorNumber(int errno_value, long missing) {
  switch (errno_value) {
    case ENOENT:
      // Only the caller knows whether a file or a folder was missing.
      return missing;
    case ENOTDIR:
      return errnum::kPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case EBUSY:
    case ETXTBSY:
      return errnum::kPermissionDenied;
    case ENOSPC:
    case EDQUOT:
    // A quota or size limit counts as a full disk too.
    case EFBIG:
      return errnum::kDiskFull;
    default:
      return errnum::kPathFileAccess;
  }
}

}  // namespace vesk::platform
