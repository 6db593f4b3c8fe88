/*
 * Counts the users of each data file and numbers its replacements, in two maps behind one mutex.
 * Keys compare as plain text, so callers have to spell a file's path the same way each time.
 */
#include "dataaccess/sqlserver/storage/open_files.h"

namespace vesk::sqlserver {

OpenFiles& OpenFiles::Get() {
  static OpenFiles* files = new OpenFiles();  // never destroyed: used until the process ends
  return *files;
}

void OpenFiles::AddUser(const std::string& file) {
  std::lock_guard lock(mutex_);
  ++users_[file];
}

void OpenFiles::RemoveUser(const std::string& file) {
  std::lock_guard lock(mutex_);
  auto it = users_.find(file);
  // The entry goes with its last user; removing an unknown file does nothing.
  if (it != users_.end() && --it->second <= 0) users_.erase(it);
}

int OpenFiles::Users(const std::string& file) {
  std::lock_guard lock(mutex_);
  auto it = users_.find(file);
  return it == users_.end() ? 0 : it->second;
}

std::uint64_t OpenFiles::Generation(const std::string& file) {
  std::lock_guard lock(mutex_);
  auto it = generations_.find(file);
  return it == generations_.end() ? 0 : it->second;
}

void OpenFiles::Replaced(const std::string& file) {
  std::lock_guard lock(mutex_);
  ++generations_[file];
}

}  // namespace vesk::sqlserver
