/*
 * Declares the DAO database object, which shares ownership of its workspace and refuses work once
 * it is closed.
 */
#pragma once

// An open Jet stand-in database: one attached file of the engine's workspace.

#include <memory>
#include <string>
#include <vector>

#include "dataaccess/dao.h"
#include "dataaccess/jet/recordset.h"
#include "dataaccess/jet/tabledefs.h"
#include "dataaccess/jet/workspace.h"

namespace vesk::jet {

class JetDatabase : public dao::Database {
 public:
  JetDatabase(std::shared_ptr<Workspace> ws, Workspace::Opened opened, std::string shown_path);
  ~JetDatabase() override;

  dao::TableDefs& TableDefs() override;
  void Execute(const std::string& sql) override;
  std::unique_ptr<dao::Recordset> OpenRecordset(const std::string& source,
                                                int options = dao::kDbOptionsDefault) override;
  void Close() override;
  void BeginTrans() override;
  void CommitTrans() override;
  void Rollback() override;

 private:
  void CheckOpen() const;
  void CheckWritable() const;

  std::shared_ptr<Workspace> ws_;
  Workspace::Opened opened_;
  std::string shown_path_;
  // Cleared by Close. The other public calls test it first and fail with kObjectInvalid.
  bool open_ = true;
  // Has to stay declared after ws_ and opened_: members are initialized in this order, and its
  // constructor reads both.
  JetTableDefs tabledefs_;
  // Weak, so that this list does not keep alive the state of a recordset the caller has let go.
  std::vector<std::weak_ptr<RecordsetState>> recordsets_;
};

}  // namespace vesk::jet
