#pragma once

// File operations the server needs to be crash-safe: temporary files beside their
// target, flushing, and renaming into place.

#include <memory>
#include <string>
#include <string_view>

#include "env/temporary.h"
#include "platform/error.h"

namespace vesk::sqlserver {

// A new temporary beside `target` (env/temporary.h) with the server's error on failure,
// after the ones that killed processes left in that folder are cleared.
std::unique_ptr<env::Temporary> NewTemporary(const std::string& target, std::string_view tag);
// The same beside a target that the caller resolved once (CanonicalPath) and checked: made
// only when the target still resolves to itself and the temporary lies where it names, so
// that a folder on the way that became a link since the checks cannot carry the write
// into another folder. Once the temporary is made, its rename by path reaches only the
// folder it lies in.
std::unique_ptr<env::Temporary> NewCheckedTemporary(const std::string& target,
                                                    std::string_view tag);
// Puts a temporary in place of its target, with the server's error on failure.
void ReplaceTarget(env::Temporary& temporary,
                   env::Temporary::Durability durability = env::Temporary::Durability::kDurable);
bool FileExists(const std::string& path);
// The absolute path with "." and ".." removed and symbolic links of existing parts resolved.
std::string CanonicalPath(const std::string& path);
// "Operating system error N: text", as the server writes an OS failure.
std::string OsErrorText(int error);
// The server's error for a write (or flush) on `path` that failed with `error`.
Error WriteFailed(const std::string& path, int error);

}  // namespace vesk::sqlserver
