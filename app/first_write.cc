/*
 * Wraps a run's ADO and DAO objects so that FirstWrite::Before runs ahead of the calls that write.
 * A watched engine hands out watched databases and a watched connection hands out watched
 * recordsets, so the hook reaches objects made further down. They all hold the same FirstWrite by
 * reference, so it must outlive them. Before comes first and the forwarded call second: when the
 * armed function throws, the write is not reached.
 */
#include "app/first_write.h"

#include <string_view>

#include "dataaccess/ado_wrapper.h"
#include "dataaccess/dao_wrapper.h"
#include "routes/sql_restore/sql_text.h"

namespace vesk::app {

namespace {

// Matches the start of the text exactly: a leading blank or another letter case makes the
// statement count as a write.
bool RestoresTheSideDatabase(std::string_view statement) {
  return statement.starts_with(routes::sql_text::kRestoreSideDatabase);
}

class WatchedRecordset : public ado::RecordsetWrapper {
 public:
  WatchedRecordset(std::unique_ptr<ado::Recordset> target, FirstWrite& first_write)
      : RecordsetWrapper(std::move(target)), first_write_(first_write) {}

  void Update() override {
    // Before empties itself when it fires, so with several rows only the first Update can run the
    // armed function.
    first_write_.Before();
    RecordsetWrapper::Update();
  }

 private:
  FirstWrite& first_write_;
};

class WatchedConnection : public ado::ConnectionWrapper {
 public:
  WatchedConnection(std::unique_ptr<ado::Connection> target, FirstWrite& first_write)
      : ConnectionWrapper(std::move(target)), first_write_(first_write) {}

  void Execute(const std::string& text, long options = ado::adCmdUnspecified) override {
    if (!RestoresTheSideDatabase(text)) first_write_.Before();
    ConnectionWrapper::Execute(text, options);
  }
  // Without this wrapping, rows added through the recordset would reach the database unannounced.
  std::unique_ptr<ado::Recordset> CreateRecordset() override {
    return std::make_unique<WatchedRecordset>(ConnectionWrapper::CreateRecordset(), first_write_);
  }

 private:
  FirstWrite& first_write_;
};

class WatchedDatabase : public dao::DatabaseWrapper {
 public:
  WatchedDatabase(std::unique_ptr<dao::Database> target, FirstWrite& first_write)
      : DatabaseWrapper(std::move(target)), first_write_(first_write) {}

  void Execute(const std::string& sql) override {
    first_write_.Before();
    DatabaseWrapper::Execute(sql);
  }

 private:
  FirstWrite& first_write_;
};

class WatchedEngine : public dao::DBEngineWrapper {
 public:
  WatchedEngine(std::unique_ptr<dao::DBEngine> target, FirstWrite& first_write)
      : DBEngineWrapper(std::move(target)), first_write_(first_write) {}

  std::unique_ptr<dao::Database> OpenDatabase(const std::string& path,
                                              const std::string& connect) override {
    // Opening does not count as a write; the hook stays armed until a statement is executed.
    return std::make_unique<WatchedDatabase>(DBEngineWrapper::OpenDatabase(path, connect),
                                             first_write_);
  }

 private:
  FirstWrite& first_write_;
};

}  // namespace

std::unique_ptr<ado::Connection> WatchWrites(std::unique_ptr<ado::Connection> target,
                                             FirstWrite& first_write) {
  return std::make_unique<WatchedConnection>(std::move(target), first_write);
}

std::unique_ptr<dao::DBEngine> WatchWrites(std::unique_ptr<dao::DBEngine> target,
                                           FirstWrite& first_write) {
  return std::make_unique<WatchedEngine>(std::move(target), first_write);
}

}  // namespace vesk::app
