#include "dataaccess/jet/engine.h"

#include "dataaccess/dao_wrapper.h"
#include "dataaccess/jet/database.h"
#include "dataaccess/jet/file_check.h"
#include "dataaccess/jet/genuine_open.h"
#include "dataaccess/jet/password.h"
#include "dataaccess/jet/workspace.h"

namespace vesk::jet {

namespace {

// A genuine Jet file, open through its temporary stand-in copy; closing it removes the
// copy.
class GenuineDatabase : public dao::DatabaseWrapper {
 public:
  GenuineDatabase(std::unique_ptr<GenuineTemporary> copy, std::unique_ptr<JetDatabase> db)
      : DatabaseWrapper(std::move(db)), copy_(std::move(copy)) {}

  void Close() override {
    // The database closes first, so that the copy is not removed from under it.
    target().Close();
    copy_.reset();
  }

 private:
  std::unique_ptr<GenuineTemporary> copy_;
};

EngineOptions WithGenuineCopies(EngineOptions options) {
  options.read_only_folders.push_back(GenuineTemporaryFolder());
  return options;
}

class JetEngine : public dao::DBEngine {
 public:
  explicit JetEngine(const EngineOptions& options)
      : ws_(std::make_shared<Workspace>(WithGenuineCopies(options))) {}

  std::unique_ptr<dao::Database> OpenDatabase(const std::string& path,
                                              const std::string& connect) override {
    const std::string canonical = CanonicalFile(path);
    if (IsGenuineJetFile(canonical)) return OpenGenuine(canonical, path, connect);
    Workspace::Opened opened = ws_->Open(path, PasswordFromConnect(connect));
    return std::make_unique<JetDatabase>(ws_, std::move(opened), path);
  }

 private:
  std::unique_ptr<dao::Database> OpenGenuine(const std::string& canonical, const std::string& path,
                                             const std::string& connect) {
    auto copy = std::make_unique<GenuineTemporary>();
    {
      // The file is read from one private version of it, taken first.
      const auto snapshot = GenuineSnapshot(canonical, path);
      // Checked ahead of the import, so that a wrong password fails without the cost of copying
      // every row.
      CheckGenuinePassword(snapshot->path(), path, PasswordFromConnect(connect));
      ImportGenuineIsolated(snapshot->path(), path, copy->path());
    }
    // The import above was given no password, so the copy opens with an empty one. The snapshot is
    // already gone here; only the copy is needed from now on.
    Workspace::Opened opened = ws_->Open(copy->path(), "");
    auto db = std::make_unique<JetDatabase>(ws_, std::move(opened), path);
    return std::make_unique<GenuineDatabase>(std::move(copy), std::move(db));
  }

  std::shared_ptr<Workspace> ws_;
};

}  // namespace

EngineOptions RunOptions(const std::string& staging_root, const std::string& data_folder) {
  EngineOptions options;
  // Joined without a separator, so `staging_root` must end in a slash: "/a/" gives "/a/tmpdb", but
  // "/a" would give "/atmpdb".
  options.read_only_folders = {staging_root + "tmpdb"};
  options.snapshot_folder = data_folder;
  return options;
}

std::unique_ptr<dao::DBEngine> CreateEngine(EngineOptions options) {
  return std::make_unique<JetEngine>(options);
}

}  // namespace vesk::jet
