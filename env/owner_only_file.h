#pragma once

// Secrets kept in files (a login's password, a TLS private key) are trusted only when
// nobody but their owner could have read or changed them: a regular file of the user the
// program runs as, with no permission bit for its group or for others. Anything else may
// have been read by somebody else already.

#include <cstddef>
#include <string>

#include "env/env.h"

namespace vesk::env {

bool OwnerOnly(const FileInfo& info);

enum class OwnerOnlyRead {
  kRead,
  kCannotRead,    // missing, a link where none is allowed, or a read that failed
  kNotOwnerOnly,  // readable, but somebody else could have read it too
};

// Reads the first `limit` bytes of an owner-only file into `text`, which is sized once up
// front, so that the secret is never copied to a bigger buffer and left behind in the old
// one. On any result but kRead, `text` holds nothing of the file.
OwnerOnlyRead ReadOwnerOnlyFile(const std::string& path, bool follow_links, std::size_t limit,
                                std::string& text);

}  // namespace vesk::env
