#pragma once

// A named instance: a folder holding the master database (master.mdf, mastlog.ldf),
// whose table vesk_sys_databases lists the instance's other databases with their files.
// Database names compare without regard to case, as on the server.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dataaccess/sqlserver/storage/catalog_connections.h"
#include "dataaccess/sqlserver/storage/sqlite_handle.h"

namespace vesk::sqlserver {

struct CatalogEntry {
  std::string name;
  std::string data_file;
  std::string log_file;
  std::string state = "ONLINE";
};

// What sys.databases shows of a database beside its catalogue entry.
struct DatabaseFacts {
  CatalogEntry entry;
  std::int64_t database_id = 0;  // master is 1; ids 2 to 4 are the real server's own
  std::string create_date;       // empty when the catalogue never recorded it
};

// The folder of the instance a Server= value names, from `instances_folder`. Accepts
// ".\NAME", "(local)\NAME", "localhost\NAME" and this machine's host name; a bare host is
// the default instance MSSQLSERVER. Throws the server's not-found error when the
// instance does not exist on this machine.
std::string ResolveInstanceFolder(const std::string& instances_folder, const std::string& server);

// Makes a new instance folder with an empty master database; fails when it exists.
void CreateInstance(const std::string& instances_folder, const std::string& name);

class Catalog {
 public:
  // Holds a connection only while one of its calls runs, and leaves it to the next
  // catalogue of this process (catalog_connections.h) in between: the sessions of a run
  // that are open at once share one connection rather than open one each.
  explicit Catalog(std::string instance_folder);
  ~Catalog();
  Catalog(const Catalog&) = delete;
  Catalog& operator=(const Catalog&) = delete;

  const std::string& instance_folder() const { return folder_; }
  const CatalogEntry& Master() const { return master_; }

  // Includes master.
  std::optional<CatalogEntry> Find(std::string_view name);
  std::optional<CatalogEntry> FindByDataFile(const std::string& data_file);
  std::optional<CatalogEntry> FindByFile(const std::string& file);  // data or log
  std::vector<CatalogEntry> List();                                 // user databases, in name order

  // Fails with the server's "already exists" error for a name that is taken.
  void Add(const CatalogEntry& entry);
  // Adds, or changes the files of, the database of this name.
  void Put(const CatalogEntry& entry);
  void Remove(std::string_view name);

  // Every database, master first, with the id it keeps while it is catalogued.
  std::vector<DatabaseFacts> ListFacts();

 private:
  // For the length of one call: the outermost call's end leaves the connection.
  class Call {
   public:
    explicit Call(Catalog& catalog) : catalog_(catalog) { ++catalog_.calls_; }
    ~Call();
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

   private:
    Catalog& catalog_;
  };

  // Only inside a Call.
  SqliteDatabase& Db();
  void LeaveConnection();
  // When a database is added, attached or restored under `name`: now.
  void NoteCreated(std::string_view name);
  void ForgetCreated(std::string_view name);

  std::string folder_;
  CatalogEntry master_;
  CatalogConnection connection_;
  int calls_ = 0;
};

bool IsMasterName(std::string_view name);

// Records in the master database `master` that the database `name` was made now.
void NoteDatabaseCreated(SqliteDatabase& master, std::string_view name);

}  // namespace vesk::sqlserver
