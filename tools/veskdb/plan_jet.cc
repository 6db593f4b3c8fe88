/*
 * Opens Jet databases for real, through an engine told to treat the staging and data folders as
 * read-only, and records the statements sent to them instead of executing them. The engine wrapper
 * decides at each open whether the path lies in the data folder and hands that to the database
 * wrapper, which uses it to fail where the run would meet a read-only file.
 */
#include "tools/veskdb/plan_jet.h"

#include <optional>

#include "dataaccess/dao_wrapper.h"
#include "dataaccess/jet/engine.h"
#include "dataaccess/jet/errors.h"
#include "dataaccess/jet/genuine_open.h"
#include "env/env.h"
#include "env/file_rules.h"
#include "platform/printable.h"

namespace vesk::veskdb {

namespace {

bool IsPlainFile(const std::string& path) {
  const std::optional<env::FileInfo> info = env::CurrentEnv().Stat(path);
  return info && info->kind == env::FileKind::kRegular;
}

class PlanDatabase : public dao::DatabaseWrapper {
 public:
  PlanDatabase(std::unique_ptr<dao::Database> target, std::string path, bool live,
               PlanWrites& writes)
      : DatabaseWrapper(std::move(target)), path_(std::move(path)), live_(live), writes_(writes) {}

  void Execute(const std::string& sql) override {
    // Asked at each statement and not at the open, so a read-only database can still be read;
    // thrown before the record, so a statement that would fail is not listed as a write.
    if (live_ && env::ReadOnly(path_)) throw jet::ReadOnlyFile(path_);
    // Leading blanks are dropped for display: "  DELETE FROM T" on /d/a.mdb is recorded as
    // "/d/a.mdb: DELETE FROM T". A text of blanks alone is kept whole.
    const std::size_t start = sql.find_first_not_of(' ');
    writes_.Add(platform::Printable(path_) + ": " +
                platform::Printable(start == std::string::npos ? sql : sql.substr(start)));
  }
  // Nothing is written, so there is nothing to commit or to undo.
  void BeginTrans() override {}
  void CommitTrans() override {}
  void Rollback() override {}

 private:
  std::string path_;
  // True when path_ lies in the data folder.
  bool live_;
  PlanWrites& writes_;
};

class PlanEngine : public dao::DBEngineWrapper {
 public:
  PlanEngine(std::unique_ptr<dao::DBEngine> target, std::string staging_root,
             std::string data_folder, routes::RunRecord& record, PlanWrites& writes)
      : DBEngineWrapper(std::move(target)),
        staged_prefix_(std::move(staging_root) + "tmpdb/"),
        data_folder_(std::move(data_folder)),
        record_(record),
        writes_(writes) {}

  std::unique_ptr<dao::Database> OpenDatabase(const std::string& path,
                                              const std::string& connect) override {
    const bool live = path.starts_with(data_folder_);
    // Asked before the engine holds the file: closing a descriptor of it would drop the
    // engine's own locks.
    if (live && IsPlainFile(path) && env::InUse(path)) throw jet::FileInUse(path);
    // The warning goes into the record before the open, so it is there even if the open then
    // fails. The staging root is cut from the name shown: with root /s/, /s/tmpdb/a.mdb becomes
    // tmpdb/a.mdb.
    if (path.starts_with(staged_prefix_)) {
      const std::string shown = "tmpdb/" + path.substr(staged_prefix_.size());
      if (const auto warning = jet::Jet3TextWarning(path, shown)) record_.Note(*warning);
    }
    return std::make_unique<PlanDatabase>(target().OpenDatabase(path, connect), path, live,
                                          writes_);
  }

 private:
  // The root must end with a slash, since "tmpdb/" is joined to it directly.
  std::string staged_prefix_;
  std::string data_folder_;
  routes::RunRecord& record_;
  PlanWrites& writes_;
};

}  // namespace

std::unique_ptr<dao::DBEngine> CreatePlanEngine(const std::string& staging_root,
                                                const std::string& data_folder,
                                                routes::RunRecord& record, PlanWrites& writes) {
  jet::EngineOptions options;
  // The last character cut from the data folder is its closing slash: /opt/HOLB/ is passed as
  // /opt/HOLB.
  options.read_only_folders = {staging_root + "tmpdb",
                               data_folder.substr(0, data_folder.size() - 1)};
  return std::make_unique<PlanEngine>(jet::CreateEngine(options), staging_root, data_folder, record,
                                      writes);
}

}  // namespace vesk::veskdb
