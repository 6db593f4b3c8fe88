#pragma once

// File operations the server needs to be crash-safe: temporary files beside their
// target, flushing, and renaming into place.

#include <string>

namespace vesk::sqlserver {

// A new, empty file "<target>.<tag>-XXXXXX" in the target's folder; returns its path.
std::string MakeTemporaryBeside(const std::string& target, const std::string& tag);
// Removes the files an earlier, interrupted call left beside `target` under `tag`.
void RemoveStaleTemporaries(const std::string& target, const std::string& tag);
void FsyncFile(const std::string& path);
void FsyncFolderOf(const std::string& path);
// rename(2), with the server's error text on failure.
void RenameFile(const std::string& from, const std::string& to);
bool FileExists(const std::string& path);
// True when another process holds a lock on the file that a writer would run into: a
// POSIX record lock or a flock lock (the platform's meaning of a file in use).
bool InUseByAnotherProcess(const std::string& path);
// The absolute path with "." and ".." removed and symbolic links of existing parts resolved.
std::string CanonicalPath(const std::string& path);
// "Operating system error N: text", as the server writes an OS failure.
std::string OsErrorText(int error);

}  // namespace vesk::sqlserver
