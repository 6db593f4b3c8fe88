#pragma once

// Which data files the connections of this process use. A connection whose current
// database is a file "uses" it: RESTORE and DROP DATABASE refuse such a database as the
// server refuses one that is in use. Files that connections only keep attached for
// three-part names carry a generation that RESTORE advances, so that those connections
// open the new file on their next use instead of reading the replaced one.

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace vesk::sqlserver {

class OpenFiles {
 public:
  static OpenFiles& Get();

  void AddUser(const std::string& file);
  void RemoveUser(const std::string& file);
  int Users(const std::string& file);

  std::uint64_t Generation(const std::string& file);
  void Replaced(const std::string& file);

 private:
  std::mutex mutex_;
  std::map<std::string, int> users_;
  std::map<std::string, std::uint64_t> generations_;
};

}  // namespace vesk::sqlserver
