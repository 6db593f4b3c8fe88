#pragma once

// The engine's one SQLite connection, shared by every database it opens: each file is
// ATTACHed under a private schema name (jet1, jet2, ...), so that one statement can read
// one file and write another (INSERT INTO t IN 'path' SELECT ...) and one transaction
// (BEGIN on the connection) covers every open file at once. Files use the rollback
// journal, whose commit across attached files is atomic.
//
// The connection serves one thread at a time, as DAO's workspace does; SQLite's own
// locking per call is left out.
//
// Files below a read-only folder are attached through a URI with mode=ro&immutable=1:
// SQLite then writes nothing to them or beside them. Where the engine has a snapshot
// folder, such a file is first copied there and the copy attached, so that a program
// changing the file meanwhile changes nothing that is read. A file that nobody has
// permission to write is attached read-only (mode=ro), whoever runs the engine.
//
// Two paths are one file when they reach the same device and inode (env/file_identity.h):
// a link to an open file, hard or symbolic, shares its attachment.

#include <sqlite3.h>

#include <memory>
#include <string>
#include <vector>

#include "dataaccess/jet/engine.h"
#include "dataaccess/jet/functions.h"
#include "dataaccess/jet/sql/catalog.h"
#include "dataaccess/jet/sql/translator.h"
#include "dataaccess/jet/sqlite_util.h"
#include "env/file_identity.h"
#include "env/temporary.h"

namespace vesk::jet {

class Workspace : public sql::Catalog {
 public:
  explicit Workspace(const EngineOptions& options);
  ~Workspace() override;
  Workspace(const Workspace&) = delete;
  Workspace& operator=(const Workspace&) = delete;

  sqlite3* db() const { return db_; }

  struct Opened {
    std::string schema;
    std::string canonical;
    bool read_only = false;            // below a read-only folder
    bool no_write_permission = false;  // nobody may write the file
  };
  // Attaches the file, or shares its attachment when it is open already, and checks the
  // password. A file opened twice is one attachment with two users.
  Opened Open(const std::string& path, const std::string& password);
  // One user less; the last one detaches (after the transaction, if one is open).
  void Close(const std::string& schema);

  void Begin();
  void Commit();
  void Rollback();

  // Runs an action statement to its end. Files that its IN clause attached only for it
  // are detached afterwards.
  void RunAction(const sql::Translation& translation);
  // Prepares a query and binds its values; the caller steps it with Step.
  Stmt PrepareQuery(const sql::Translation& translation);
  // A step with the engine's errors: true on a row.
  bool Step(sqlite3_stmt* stmt);
  // Runs `work` inside a savepoint: all of it happens, or none.
  template <typename F>
  void Atomically(F&& work);
  // Detaches what an IN clause attached for one statement.
  void ReleaseTemporary();

  // sql::Catalog
  std::optional<sql::TableInfo> FindTable(const std::string& schema,
                                          const std::string& name) override;
  std::string SchemaForPath(const std::string& path) override;

 private:
  struct Attachment {
    std::string schema;
    std::string canonical;
    env::FileId id;
    std::string shown;
    bool read_only = false;
    bool no_write_permission = false;
    int users = 0;
    bool temporary = false;
    std::shared_ptr<env::Temporary> snapshot;  // what is read instead of the file
  };

  Attachment& Attach(const std::string& canonical, const env::FileId& id, const std::string& shown,
                     bool read_only);
  Attachment* Find(const env::FileId& id);
  bool Protected(const std::string& path, const std::string& canonical) const;
  // The attachment of the file when it is open already, in the same mode.
  Attachment* FindSameMode(const std::string& path, const env::FileId& id, bool read_only);
  // The error for a write that SQLite refused as read-only.
  Error ReadOnlyWrite(int rc) const;
  void CheckPassword(const Attachment& a, const std::string& password);
  void Release(const std::string& schema);
  void DetachPending();
  bool InTransaction() const;
  void Bind(sqlite3_stmt* stmt, const sql::Translation& translation);

  sqlite3* db_ = nullptr;
  FunctionErrors function_errors_;
  std::vector<std::string> read_only_folders_;
  std::string snapshot_folder_;
  std::vector<Attachment> attachments_;
  // Closed, but not detached yet (a transaction or a statement still holds them); a file
  // opened again meanwhile takes its attachment back instead of a second one.
  std::vector<Attachment> pending_detach_;
  int next_schema_ = 0;
};

template <typename F>
void Workspace::Atomically(F&& work) {
  Savepoint savepoint(db_, "jet_atomic");
  work();
  savepoint.Release();
}

}  // namespace vesk::jet
