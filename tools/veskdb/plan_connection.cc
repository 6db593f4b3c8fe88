#include "tools/veskdb/plan_connection.h"

#include <fmt/format.h>

#include <cstdlib>
#include <optional>
#include <vector>

#include "app/connection_strings.h"
#include "dataaccess/ado_connection_string.h"
#include "dataaccess/ado_errors.h"
#include "dataaccess/ado_wrapper.h"
#include "dataaccess/ascii_text.h"
#include "dataaccess/sqlserver/server/server.h"
#include "dataaccess/sqlserver/storage/catalog.h"
#include "dataaccess/sqlserver/storage/database_file.h"
#include "env/env.h"
#include "env/file_rules.h"
#include "env/os_error.h"
#include "platform/error.h"
#include "platform/file_error.h"
#include "platform/printable.h"
#include "routes/sql_restore/sql_text.h"

namespace vesk::veskdb {

namespace {

constexpr const char* kScratchInstance = "PLAN";

bool IsRestore(const std::string& statement) {
  return EqualsIgnoreCase(std::string_view(statement).substr(0, 17), "restore database ");
}

// A backup reads its database and writes only the backup file.
bool IsBackup(const std::string& statement) {
  return EqualsIgnoreCase(std::string_view(statement).substr(0, 16), "backup database ");
}

// Whether a query reads the side database: its FROM names Veskback before any literal
// (a table name given as a value may say anything).
bool ReadsSideDatabase(const std::string& query) {
  return Lower(query.substr(0, query.find('\''))).find(" from veskback.") != std::string::npos;
}

// A literal's text up to its closing quote: the start of every literal of a path below
// `folder`.
std::string LiteralStart(const std::string& folder) {
  const std::string literal = routes::sql_text::UnicodeLiteral(folder);
  return literal.substr(0, literal.size() - 1);
}

// The paths a RESTORE moves its files to, read from their literals.
std::vector<std::string> MoveTargets(const std::string& statement) {
  std::vector<std::string> paths;
  for (std::size_t at = statement.find(" TO N'"); at != std::string::npos;
       at = statement.find(" TO N'", at + 1)) {
    std::string path;
    for (std::size_t i = at + 6; i < statement.size(); ++i) {
      if (statement[i] != '\'') {
        path += statement[i];
      } else if (i + 1 < statement.size() && statement[i + 1] == '\'') {
        path += '\'';
        ++i;
      } else {
        break;
      }
    }
    paths.push_back(path);
  }
  return paths;
}

bool IsPlainFile(const std::string& path) {
  const std::optional<env::FileInfo> info = env::CurrentEnv().Stat(path);
  return info && info->kind == env::FileKind::kRegular;
}

// The server refuses to restore over a file that nobody may write or that another process
// holds, and to write a database whose file nobody may write. A plan asks the files, which
// a server on this machine shares with it. The side database is not open in this process
// (its reads go to the scratch instance), so asking whether its files are in use is safe;
// the live database may be, so only its permissions are asked.
void RefuseRestoreOverHeldFiles(const std::string& statement) {
  for (const std::string& path : MoveTargets(statement)) {
    if (IsPlainFile(path) && (env::ReadOnly(path) || env::InUse(path))) {
      throw platform::FileError(errnum::kPermissionDenied, path);
    }
  }
}

void RefuseWriteToReadOnlyDatabase(const std::string& connection_string) {
  const std::string file = ado::ReadConnectionSettings(connection_string).attach_db_filename;
  if (!file.empty() && IsPlainFile(file) && env::ReadOnly(file)) {
    throw platform::FileError(errnum::kPermissionDenied, file);
  }
}

}  // namespace

// A private folder below the system's temporary folder holding the scratch instance,
// removed with what it holds.
class SideScratch {
 public:
  SideScratch() {
    const char* tmp = std::getenv("TMPDIR");
    try {
      path_ = env::CreateUniqueFolder(std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
                                      "/veskdb-plan-");
    } catch (const env::OsError&) {
      throw Error(errnum::kPathFileAccess, "No temporary folder for the plan's scratch instance.");
    }
    try {
      options_.instances_folder = path_;
      sqlserver::CreateInstance(path_, kScratchInstance);
      master_ = sqlserver::CreateConnection(options_);
      master_->Open(std::string("Provider=sqloledb;Server=.\\") + kScratchInstance +
                        ";Database=master;Trusted_Connection=Yes;",
                    "", "", 0);
    } catch (...) {
      Remove();
      throw;
    }
  }
  ~SideScratch() { Remove(); }
  SideScratch(const SideScratch&) = delete;
  SideScratch& operator=(const SideScratch&) = delete;

  const std::string& path() const { return path_; }
  ado::Connection& master() { return *master_; }

 private:
  void Remove() {
    try {
      master_.reset();
      env::RemoveTree(path_);
    } catch (...) {
    }
  }

  std::string path_;
  sqlserver::ServerOptions options_;
  std::unique_ptr<ado::Connection> master_;
};

PlanSideDatabase::PlanSideDatabase() = default;
PlanSideDatabase::~PlanSideDatabase() = default;

void PlanSideDatabase::Restore(const std::string& statement, const std::string& data_folder) {
  auto scratch = std::make_unique<SideScratch>();
  // Only the files the restore moves are redirected: the backup it reads may lie below
  // the data folder too.
  const std::string from = " TO " + LiteralStart(data_folder);
  const std::string to = " TO " + LiteralStart(scratch->path() + "/");
  std::string moved = statement;
  for (std::size_t at = moved.find(from); at != std::string::npos;
       at = moved.find(from, at + to.size())) {
    moved.replace(at, from.size(), to);
  }
  // A file moved anywhere else would be written outside the scratch folder.
  for (const std::string& path : MoveTargets(moved)) {
    if (!path.starts_with(scratch->path() + "/")) {
      throw Error(errnum::kInvalidArgument, "The plan cannot restore the side database aside: " +
                                                platform::Printable(statement));
    }
  }
  scratch->master().Execute(moved, ado::adCmdUnspecified);
  scratch_ = std::move(scratch);
}

std::unique_ptr<ado::Recordset> PlanSideDatabase::CreateRecordset() {
  return scratch_->master().CreateRecordset();
}

namespace {

// A column of a row being added: it takes the value, which goes nowhere.
class AddedField : public ado::Field {
 public:
  explicit AddedField(std::string name) : name_(std::move(name)) {}
  std::string Name() const override { return name_; }
  Variant Value() const override { return value_; }
  void SetValue(const Variant& value) override { value_ = value; }
  void SetValueFrom(const dao::Field& field) override { value_ = field.Value(); }

 private:
  std::string name_;
  Variant value_;
};

class AddedRow : public ado::Fields {
 public:
  explicit AddedRow(ado::Fields& columns) {
    for (std::int16_t i = 0; i < columns.Count(); ++i) fields_.emplace_back(columns[i].Name());
  }
  std::int16_t Count() const override { return static_cast<std::int16_t>(fields_.size()); }
  ado::Field& Item(std::int16_t index) override {
    if (index < 0 || index >= Count()) throw ado::ItemNotFound();
    return fields_[static_cast<std::size_t>(index)];
  }
  ado::Field& Item(const std::string& name) override {
    for (AddedField& field : fields_) {
      if (EqualsIgnoreCase(field.Name(), name)) return field;
    }
    throw ado::ItemNotFound();
  }

 private:
  // A field found once serves every row: the storage never moves.
  std::vector<AddedField> fields_;
};

class PlanRecordset : public ado::RecordsetWrapper {
 public:
  PlanRecordset(std::unique_ptr<ado::Recordset> target, PlanSideDatabase& side, PlanWrites& writes,
                std::string connection_string)
      : RecordsetWrapper(std::move(target)),
        side_(side),
        writes_(writes),
        connection_string_(std::move(connection_string)) {}

  void Open(const std::string& source, int cursor_type, int lock_type,
            long options = ado::adCmdUnspecified) override {
    (void)lock_type;
    source_ = source;
    if (side_.Restored() && ReadsSideDatabase(source)) side_rs_ = side_.CreateRecordset();
    Active().Open(source, cursor_type, ado::adLockReadOnly, options);
  }
  long RecordCount() override { return Active().RecordCount(); }
  bool Eof() override { return Active().Eof(); }
  void MoveNext() override { Active().MoveNext(); }
  void AddNew() override {
    if (!added_) added_ = std::make_unique<AddedRow>(Active().Fields());
    adding_ = true;
  }
  void Update() override {
    if (!adding_) throw ado::NotUpdatable();
    RefuseWriteToReadOnlyDatabase(connection_string_);
    adding_ = false;
    writes_.AddRow(platform::Printable(source_));
  }
  ado::Fields& Fields() override { return added_ ? *added_ : Active().Fields(); }
  void Close() override { Active().Close(); }
  int State() const override { return side_rs_ ? side_rs_->State() : target().State(); }

 private:
  ado::Recordset& Active() { return side_rs_ ? *side_rs_ : target(); }

  PlanSideDatabase& side_;
  PlanWrites& writes_;
  std::string connection_string_;
  std::string source_;
  std::unique_ptr<ado::Recordset> side_rs_;
  std::unique_ptr<AddedRow> added_;
  bool adding_ = false;
};

class PlanConnection : public ado::ConnectionWrapper {
 public:
  PlanConnection(std::function<std::unique_ptr<ado::Connection>()> new_connection,
                 PlanSideDatabase& side, std::function<std::string()> data_folder,
                 PlanWrites& writes)
      : ConnectionWrapper(new_connection()),
        new_connection_(std::move(new_connection)),
        side_(side),
        data_folder_(std::move(data_folder)),
        writes_(writes) {}

  void Open(const std::string& connection_string = "", const std::string& user = "",
            const std::string& password = "", long options = ado::adCmdUnspecified) override {
    RefuseOpenThatWrites(connection_string.empty() ? ConnectionString() : connection_string);
    ConnectionWrapper::Open(connection_string, user, password, options);
  }

  void Execute(const std::string& text, long options = ado::adCmdUnspecified) override {
    // A closed connection runs nothing: it refuses as the run's does, before any record.
    if (State() != ado::adStateOpen) {
      ConnectionWrapper::Execute(text, options);
      return;
    }
    if (IsRestore(text)) {
      RefuseRestoreOverHeldFiles(text);
      side_.Restore(text, data_folder_());
    } else if (!IsBackup(text)) {
      RefuseWriteToReadOnlyDatabase(ConnectionString());
    }
    writes_.Add(platform::Printable(text));
  }
  // Nothing is written, so there is nothing to commit or to undo.
  void BeginTrans() override {}
  void CommitTrans() override {}
  void RollbackTrans() override {}
  std::unique_ptr<ado::Recordset> CreateRecordset() override {
    return std::make_unique<PlanRecordset>(target().CreateRecordset(), side_, writes_,
                                           ConnectionString());
  }

 private:
  // The server attaches a database file on the first connection that names it, a write to
  // its catalogue that the connections after it read back. A plan asks the server's list of
  // databases first, through a connection to master of the same kind and provider. A server
  // that shares the data folder with the plan also makes the database's log file again
  // when it is gone, which the plan sees here before the server does it.
  void RefuseOpenThatWrites(const std::string& connection_string) {
    const ado::ConnectionSettings settings = ado::ReadConnectionSettings(connection_string);
    if (settings.attach_db_filename.empty() || settings.database.empty()) return;
    std::unique_ptr<ado::Connection> master = new_connection_();
    master->SetConnectionString(app::BuildMasterConnectionString(settings.provider));
    master->SetCommandTimeout(CommandTimeout());
    master->Open("", "", "", ado::adCmdUnspecified);
    std::unique_ptr<ado::Recordset> rs = master->CreateRecordset();
    rs->Open("SELECT name FROM sys.databases WHERE name = " +
                 routes::sql_text::UnicodeLiteral(settings.database),
             ado::adOpenStatic, ado::adLockReadOnly, ado::adCmdUnspecified);
    const bool attached = !rs->Eof();
    rs->Close();
    master->Close();
    if (!attached) {
      writes_.Stop(fmt::format(
          "the database {} is not attached to the instance yet: the run would attach {} first, "
          "which a plan does not do, and read it after",
          platform::Printable(settings.database),
          platform::Printable(settings.attach_db_filename)));
    }
    const std::string log = sqlserver::DefaultLogFileFor(settings.attach_db_filename);
    if (IsPlainFile(settings.attach_db_filename) && !env::CurrentEnv().StatLink(log)) {
      writes_.Stop(fmt::format("the run would write {} where a plan does not write",
                               platform::Printable(log)));
    }
  }

  std::function<std::unique_ptr<ado::Connection>()> new_connection_;
  PlanSideDatabase& side_;
  std::function<std::string()> data_folder_;
  PlanWrites& writes_;
};

}  // namespace

std::unique_ptr<ado::Connection> CreatePlanConnection(
    std::function<std::unique_ptr<ado::Connection>()> new_connection, PlanSideDatabase& side,
    std::function<std::string()> data_folder, PlanWrites& writes) {
  return std::make_unique<PlanConnection>(std::move(new_connection), side, std::move(data_folder),
                                          writes);
}

}  // namespace vesk::veskdb
