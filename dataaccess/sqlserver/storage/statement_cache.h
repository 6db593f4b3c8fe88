#pragma once

// A session's prepared statements kept for their next use: a server's clients send the
// same few statements again and again, and preparing costs more than running them.
// SQLite prepares a kept statement again by itself when the schema it was made against
// changed (in this session or another), so a kept statement never reads a table as it
// was; what it must not outlive is the connection, which Clear and the owner's lifetime
// see to.

#include <sqlite3.h>

#include <cstddef>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>

namespace vesk::sqlserver {

class StatementCache {
 public:
  explicit StatementCache(std::size_t capacity) : capacity_(capacity) {}
  ~StatementCache() { Clear(); }
  StatementCache(const StatementCache&) = delete;
  StatementCache& operator=(const StatementCache&) = delete;

  // The connection whose statements are kept; a statement of any other is never taken
  // back. Changing it drops what was kept.
  void SetConnection(sqlite3* db);
  // The kept statement of exactly this text, now the caller's; nullptr when none.
  sqlite3_stmt* Take(std::string_view sql);
  // Takes a statement back once its user is done: reset at once (so that it holds no
  // lock while it waits), bindings cleared, and kept under its text unless the text is
  // long, one of the same text is kept already or it belongs to another connection;
  // otherwise finalized. The statement used longest ago goes when the cache is full.
  void Give(sqlite3_stmt* stmt);
  // Finalizes every kept statement (before its connection closes).
  void Clear();

  // Texts longer than this are values written into the text, seldom sent twice.
  static constexpr std::size_t kLongestText = 4096;

 private:
  // A text's entry stays while its statement is out (stmt is then nullptr), so that a
  // statement used once a request is taken and given back without allocating.
  struct Entry {
    std::string sql;
    sqlite3_stmt* stmt;
  };

  std::size_t capacity_;
  sqlite3* db_ = nullptr;
  std::list<Entry> entries_;  // the one used last first
  std::unordered_map<std::string_view, std::list<Entry>::iterator> by_text_;
};

}  // namespace vesk::sqlserver
