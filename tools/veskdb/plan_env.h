#pragma once

// The file layer under a plan, a last guard below the recording decorators: reads go
// through, and so do writes to the plan's own temporary folders (the scratch instance, the
// genuine-Jet reader's private copies). Any other write, such as a file that a server makes
// when a database is opened, is refused: the plan stops there, saying why, instead of
// writing.

#include <memory>
#include <string>
#include <vector>

#include "env/env_wrapper.h"
#include "tools/veskdb/plan_writes.h"

namespace vesk::veskdb {

class PlanEnv : public env::EnvWrapper {
 public:
  PlanEnv(env::Env& target, PlanWrites& writes);

  std::unique_ptr<env::File> Open(const std::string& path,
                                  const env::OpenOptions& options) override;
  std::unique_ptr<env::File> CreateUnique(const std::string& prefix,
                                          std::string_view suffix) override;
  void CopyContent(env::File& from, env::File& to, std::uint64_t size) override;
  void Rename(const std::string& from, const std::string& to) override;
  void Remove(const std::string& path) override;
  void RemoveFolder(const std::string& path) override;
  bool CreateFolder(const std::string& path, mode_t mode) override;

  // Throws (env::OsError, EROFS) and stops the plan unless `path` may be written.
  void CheckWrite(const std::string& path);

 private:
  PlanWrites& writes_;
  // Prefixes of the scratch folders' paths, and the genuine-Jet reader's private folder.
  std::vector<std::string> writable_;
  std::string genuine_folder_;
};

}  // namespace vesk::veskdb
