#pragma once

// The two rules every file the program writes obeys, whoever runs it:
// - read-only: a file without a write permission bit for anyone is never written,
//   replaced or deleted. Decided by the mode, not by access(): root may write anything,
//   and the rule must not bend for it.
// - in use: another process holds a lock on the file that a writer would run into, a
//   POSIX record lock of either kind (classic or open-file-description) or a flock lock.

#include <string>

namespace vesk::env {

class File;
struct FileInfo;

bool ReadOnly(const FileInfo& info);
// False for a missing file. Links count as what they reach.
bool ReadOnly(const std::string& path);

// Asks through an open file. Record locks of this process do not count (they are its
// own); a flock lock that this call could take is left held by `file`, so that nobody
// who asks the same question takes the file while `file` stays open.
bool InUse(File& file);
// Opens the file to ask, and closes it again. Closing a descriptor drops every record
// lock this process holds on the file, so this is never asked about a file that SQLite
// holds open in this process: ask before opening it.
bool InUse(const std::string& path);

}  // namespace vesk::env
