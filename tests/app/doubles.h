/*
 * Stands in for the DAO and ADO interfaces without touching a database. A FakeEngine hands out
 * FakeDatabase objects whose table collection knows only its size, and a FakeConnection lets an
 * open succeed only if the provider in its stored string is in a given set. They hold a reference
 * to the Journal, which must outlive the databases and connections because their destructors still
 * count down in it. Operations that have no use here either throw or do nothing.
 */
#pragma once

// Doubles of the two object models for tests of the run control: they record what is
// asked of them in one shared journal and count the objects alive, so that a test sees
// the order of events and whether everything was released.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "dataaccess/ado.h"
#include "dataaccess/dao.h"
#include "platform/error.h"

namespace vesk::app::testing_doubles {

struct Journal {
  std::vector<std::string> events;
  int alive = 0;  // databases and connections not yet destroyed
  void Add(std::string event) { events.push_back(std::move(event)); }
};

// Answers only Count. Both forms of Item throw, so code under test may loop over indexes but can't
// look at a table.
class FakeTableDefs : public dao::TableDefs {
 public:
  explicit FakeTableDefs(std::int16_t count) : count_(count) {}
  std::int16_t Count() const override { return count_; }
  dao::TableDef& Item(std::int16_t) override {
    throw Error(3265, "Item not found in this collection.");
  }
  dao::TableDef& Item(const std::string&) override {
    throw Error(3265, "Item not found in this collection.");
  }

 private:
  std::int16_t count_;
};

class FakeDatabase : public dao::Database {
 public:
  FakeDatabase(Journal& journal, std::string name, std::int16_t table_count)
      : journal_(journal), name_(std::move(name)), table_defs_(table_count) {
    ++journal_.alive;
  }
  // Writes no event, so a "Close" entry in the journal means an explicit Close call, while alive
  // alone tells whether the object was destroyed.
  ~FakeDatabase() override { --journal_.alive; }

  dao::TableDefs& TableDefs() override { return table_defs_; }
  void Execute(const std::string& sql) override { journal_.Add("Execute " + name_ + " " + sql); }
  std::unique_ptr<dao::Recordset> OpenRecordset(const std::string&, int) override {
    throw Error(3078, "No recordsets in this double.");
  }
  void Close() override { journal_.Add("Close " + name_); }
  void BeginTrans() override {}
  void CommitTrans() override {}
  void Rollback() override {}

 private:
  Journal& journal_;
  std::string name_;
  FakeTableDefs table_defs_;
};

// Names each database it opens after the path's last component ("Vesk.mdb") prefixed by
// "live " or "backup " depending on whether the path lies in `staging_folder`.
class FakeEngine : public dao::DBEngine {
 public:
  FakeEngine(Journal& journal, std::string staging_folder, std::int16_t backup_tables)
      : journal_(journal),
        staging_folder_(std::move(staging_folder)),
        backup_tables_(backup_tables) {}

  std::unique_ptr<dao::Database> OpenDatabase(const std::string& path,
                                              const std::string& connect) override {
    // Recorded before the failure check, so an open that fails still shows in the journal.
    journal_.Add("OpenDatabase " + path + " " + connect);
    if (path == fail_path)
      throw Error(3024, "Could not find file '" + path + "' (" + connect + ").");
    // rfind with position 0 is a prefix test: it matches only when the path begins with the
    // staging folder.
    const bool backup = path.rfind(staging_folder_, 0) == 0;
    // The name is just "backup" or "live", which yields events such as "Close backup". Only the
    // backup gets the table count; the live database reports 0, so a walk over the wrong database
    // would copy nothing.
    return std::make_unique<FakeDatabase>(journal_, backup ? "backup" : "live",
                                          backup ? backup_tables_ : 0);
  }

  // Compared with the whole path. Set it before OpenDatabase is called.
  std::string fail_path;

 private:
  Journal& journal_;
  std::string staging_folder_;
  std::int16_t backup_tables_;
};

class FakeConnection : public ado::Connection {
 public:
  FakeConnection(Journal& journal, std::set<std::string> installed)
      : journal_(journal), installed_(std::move(installed)) {
    ++journal_.alive;
  }
  ~FakeConnection() override { --journal_.alive; }

  void SetConnectionString(const std::string& text) override {
    journal_.Add("ConnectionString " + text);
    string_ = text;
  }
  std::string ConnectionString() const override { return string_; }
  void SetCommandTimeout(long seconds) override {
    journal_.Add("CommandTimeout " + std::to_string(seconds));
    timeout_ = seconds;
  }
  long CommandTimeout() const override { return timeout_; }
  void Open(const std::string& connection_string, const std::string& user,
            const std::string& password, long options) override {
    // The quotes make empty arguments visible, and the time-out is the one in force at this
    // moment. An event "Open '' '' '' -1 timeout 120" thus also proves that the time-out was set
    // before the open.
    journal_.Add("Open '" + connection_string + "' '" + user + "' '" + password + "' " +
                 std::to_string(options) + " timeout " + std::to_string(timeout_));
    const auto start = string_.find("Provider=");
    // Takes the provider from the stored string, not from the argument of Open. For
    // "Provider=MSOLEDBSQL;Server=..." start is 0 and the ';' is at 19, so 19 - 0 - 9 = 10
    // characters are cut out after the 9 of "Provider=". Without a ';' the length is huge and
    // substr stops at the end of the text.
    const std::string provider =
        start == std::string::npos
            ? ""
            : string_.substr(start + 9, string_.find(';', start) - start - 9);
    // The comparison is case-sensitive, so "SQLOLEDB" is not found when only "sqloledb" is
    // installed. The throw comes before state_ changes, which leaves a refused connection closed.
    if (installed_.count(provider) == 0) {
      throw Error(3706, "Provider cannot be found. It may not be properly installed.");
    }
    state_ = ado::adStateOpen;
  }
  void Execute(const std::string& text, long) override { journal_.Add("Execute " + text); }
  int State() const override { return state_; }
  void Close() override {
    journal_.Add("Close connection");
    state_ = ado::adStateClosed;
  }
  void BeginTrans() override {}
  void CommitTrans() override {}
  void RollbackTrans() override {}
  std::unique_ptr<ado::Recordset> CreateRecordset() override {
    throw Error(3001, "No recordsets in this double.");
  }

 private:
  Journal& journal_;
  std::set<std::string> installed_;
  std::string string_;
  // ADO's own default, and different from the 120 that the tests expect, so a time-out that was
  // never set shows up in the Open event.
  long timeout_ = 30;
  int state_ = ado::adStateClosed;
};

// The journal's events that start with `prefix`.
inline std::vector<std::string> EventsStartingWith(const Journal& journal,
                                                   const std::string& prefix) {
  std::vector<std::string> out;
  std::copy_if(journal.events.begin(), journal.events.end(), std::back_inserter(out),
               [&](const std::string& e) { return e.rfind(prefix, 0) == 0; });
  return out;
}

}  // namespace vesk::app::testing_doubles
