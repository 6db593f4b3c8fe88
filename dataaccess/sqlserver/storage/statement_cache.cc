/*
 * Keeps prepared statements in a list ordered by last use, with a map from text to list node. Take
 * leaves the node behind with a null stmt, which Give later refills. The map's keys view the
 * strings inside the nodes, and splice moves a node without invalidating its string or iterator.
 */
#include "dataaccess/sqlserver/storage/statement_cache.h"

#include <utility>

namespace vesk::sqlserver {

void StatementCache::SetConnection(sqlite3* db) {
  if (db == db_) return;
  Clear();
  db_ = db;
}

sqlite3_stmt* StatementCache::Take(std::string_view sql) {
  const auto it = by_text_.find(sql);
  if (it == by_text_.end()) return nullptr;
  const auto entry = it->second;
  entries_.splice(entries_.begin(), entries_, entry);
  return std::exchange(entry->stmt, nullptr);
}

void StatementCache::Give(sqlite3_stmt* stmt) {
  if (stmt == nullptr) return;
  sqlite3_reset(stmt);
  sqlite3_clear_bindings(stmt);
  const char* text = sqlite3_sql(stmt);
  const std::string_view sql = text != nullptr ? std::string_view(text) : std::string_view();
  if (db_ == nullptr || sqlite3_db_handle(stmt) != db_ || capacity_ == 0 || sql.empty() ||
      sql.size() > kLongestText) {
    sqlite3_finalize(stmt);
    return;
  }
  if (const auto it = by_text_.find(sql); it != by_text_.end()) {
    const auto entry = it->second;
    // When two statements of one text were out at once, the first given back fills the entry and
    // the second is finalized here.
    if (entry->stmt != nullptr) {
      sqlite3_finalize(stmt);
      return;
    }
    entry->stmt = stmt;
    entries_.splice(entries_.begin(), entries_, entry);
    return;
  }
  if (entries_.size() >= capacity_) {
    // The map entry goes first, since its key views the string that pop_back destroys.
    by_text_.erase(entries_.back().sql);
    if (entries_.back().stmt != nullptr) sqlite3_finalize(entries_.back().stmt);
    entries_.pop_back();
  }
  entries_.push_front({std::string(sql), stmt});
  by_text_.emplace(entries_.front().sql, entries_.begin());
}

void StatementCache::Clear() {
  by_text_.clear();
  for (Entry& entry : entries_) {
    if (entry.stmt != nullptr) sqlite3_finalize(entry.stmt);
  }
  entries_.clear();
}

}  // namespace vesk::sqlserver
