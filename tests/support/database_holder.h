#pragma once

// Another program using a SQLite database: a process with an exclusive transaction open
// on the file until Release() or until the object goes.

#include <sqlite3.h>

#include <string>

#include "tests/support/held_by_child.h"

namespace vesk::test_support {

class DatabaseHolder {
 public:
  explicit DatabaseHolder(const std::string& path)
      : child_([&path] {
          sqlite3* db = nullptr;
          return sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
                 sqlite3_exec(db, "BEGIN EXCLUSIVE; SELECT count(*) FROM sqlite_schema", nullptr,
                              nullptr, nullptr) == SQLITE_OK;
        }) {}

  bool held() const { return child_.held(); }
  void Release() { child_.Release(); }

 private:
  HeldByChild child_;
};

}  // namespace vesk::test_support
