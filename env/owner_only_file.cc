#include "env/owner_only_file.h"

#include <unistd.h>

#include <algorithm>
#include <memory>

#include "env/os_error.h"

namespace vesk::env {

bool OwnerOnly(const FileInfo& info) {
  return info.kind == FileKind::kRegular && info.owner == geteuid() && (info.mode & 077) == 0;
}

OwnerOnlyRead ReadOwnerOnlyFile(const std::string& path, bool follow_links, std::size_t limit,
                                std::string& text) {
  text.clear();
  std::unique_ptr<File> file;
  try {
    OpenOptions options = OpenOptions::Read();
    options.follow_links = follow_links;
    // A pipe named by mistake would hold the program at this open until somebody writes.
    options.nonblocking = true;
    file = CurrentEnv().Open(path, options);
  } catch (const OsError&) {
    return OwnerOnlyRead::kCannotRead;
  }
  FileInfo info;
  try {
    info = file->Info();
  } catch (const OsError&) {
    return OwnerOnlyRead::kNotOwnerOnly;
  }
  if (!OwnerOnly(info)) return OwnerOnlyRead::kNotOwnerOnly;
  // One byte more than the size seen, so that a file that grew meanwhile still ends the
  // read without a second buffer.
  const std::size_t room = std::min<std::uint64_t>(limit, info.size + 1);
  text.resize(room);
  try {
    std::size_t done = 0;
    while (done < room) {
      const std::size_t n = file->ReadAt(done, text.data() + done, room - done);
      if (n == 0) break;
      done += n;
    }
    text.resize(done);
  } catch (const OsError&) {
    std::fill(text.begin(), text.end(), '\0');
    text.clear();
    return OwnerOnlyRead::kCannotRead;
  }
  return OwnerOnlyRead::kRead;
}

}  // namespace vesk::env
