/*
 * Puts the server's errors around the file layer and supports writing by way of a temporary. A
 * writer gets its temporary from NewTemporary or NewCheckedTemporary, fills it, and passes it to
 * ReplaceTarget.
 */
#include "dataaccess/sqlserver/storage/file_util.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "dataaccess/sqlserver/errors.h"
#include "env/env.h"
#include "env/file_identity.h"
#include "env/os_error.h"

namespace vesk::sqlserver {

std::string OsErrorText(int error) {
  return fmt::format("Operating system error {}: \"{}\"", error, std::strerror(error));
}

Error WriteFailed(const std::string& path, int error) {
  return CommandError<msg::kWriteFailed>(path, OsErrorText(error));
}

std::unique_ptr<env::Temporary> NewTemporary(const std::string& target, std::string_view tag) {
  env::RemoveAbandonedTemporaries(env::FolderOf(target));
  try {
    return std::make_unique<env::Temporary>(target, tag);
  } catch (const env::OsError& e) {
    throw CommandError<msg::kCannotCreateFileBeside>(target, OsErrorText(e.errno_value()));
  }
}

std::unique_ptr<env::Temporary> NewCheckedTemporary(const std::string& target,
                                                    std::string_view tag) {
  const auto changed = [&] {
    return CommandError<msg::kPathChangedWhileStatementRanFolder>(target);
  };
  // The comparison is by text, so the caller has to pass what CanonicalPath returned; a path still
  // holding ".." is refused.
  if (CanonicalPath(target) != target) throw changed();
  std::unique_ptr<env::Temporary> temporary = NewTemporary(target, tag);
  // The path is looked at again because a folder may have changed between the first check and the
  // making. Equal identities show that the temporary's path leads to the very file its handle has
  // open.
  const std::optional<env::FileId> there = env::IdOf(temporary->path());
  if (CanonicalPath(target) != target || !there || *there != temporary->file().Info().id) {
    throw changed();
  }
  return temporary;
}

void ReplaceTarget(env::Temporary& temporary, env::Temporary::Durability durability) {
  try {
    temporary.ReplaceTarget(durability);
  } catch (const env::OsError& e) {
    throw CommandError<msg::kCannotMoveIntoPlaceAs>(temporary.path(), temporary.target(),
                                                    OsErrorText(e.errno_value()));
  }
}

bool FileExists(const std::string& path) { return env::CurrentEnv().Stat(path).has_value(); }

std::string CanonicalPath(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path p = std::filesystem::absolute(path, ec);
  // Without an absolute form the path comes back unchanged instead of throwing.
  if (ec) return path;
  return env::WeaklyCanonical(p);
}

}  // namespace vesk::sqlserver
