#include "dataaccess/jet/engine.h"

#include "dataaccess/jet/database.h"
#include "dataaccess/jet/password.h"
#include "dataaccess/jet/workspace.h"

namespace vesk::jet {

namespace {

class JetEngine : public dao::DBEngine {
 public:
  explicit JetEngine(const EngineOptions& options) : ws_(std::make_shared<Workspace>(options)) {}

  std::unique_ptr<dao::Database> OpenDatabase(const std::string& path,
                                              const std::string& connect) override {
    Workspace::Opened opened = ws_->Open(path, PasswordFromConnect(connect));
    return std::make_unique<JetDatabase>(ws_, std::move(opened), path);
  }

 private:
  std::shared_ptr<Workspace> ws_;
};

}  // namespace

EngineOptions RunOptions(const std::string& staging_root, const std::string& data_folder) {
  EngineOptions options;
  options.read_only_folders = {staging_root + "tmpdb"};
  options.snapshot_folder = data_folder;
  return options;
}

std::unique_ptr<dao::DBEngine> CreateEngine(EngineOptions options) {
  return std::make_unique<JetEngine>(options);
}

}  // namespace vesk::jet
