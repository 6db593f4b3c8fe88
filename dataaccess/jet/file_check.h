#pragma once

// Checks on a database file before the engine opens it, so that a missing file, a text
// file, a truncated database or a file in use fails with a clear number of its own
// instead of a late failure in the middle of a statement.

#include <string>

namespace vesk::jet {

// The absolute path without links or dots of an existing file. Missing: 3024; a folder
// or an unusable path: 3044. `shown` is the path as the caller gave it, for messages.
std::string CanonicalFile(const std::string& path);

// Whether `file` lies below `folder` (both canonical).
bool IsBelow(const std::string& file, const std::string& folder);

// Reads the file's header: an empty file, one that is no SQLite database, and one shorter
// than its own header says (truncated) fail with 3343. `writable` is an open that SQLite
// makes read-write: a file that another process holds a lock on (env/file_rules.h) fails
// with 3045, and a file that a killed writer left with a hot journal is not judged by its
// length, since SQLite puts it back from the journal as it opens it.
void CheckDatabaseFile(const std::string& canonical, const std::string& shown, bool writable);

}  // namespace vesk::jet
