/*
 * Looks a batch up by its text, moves a hit to the front, and otherwise parses it, dropping the
 * entry at the back when full.
 */
#include "dataaccess/sqlserver/sql/parsed_batches.h"

#include "dataaccess/sqlserver/sql/parser.h"

namespace vesk::sqlserver {

ParsedBatches::Statements ParsedBatches::Get(std::string_view text) {
  if (const auto it = by_text_.find(text); it != by_text_.end()) {
    entries_.splice(entries_.begin(), entries_, it->second);
    return it->second->statements;
  }
  auto statements = std::make_shared<const std::vector<Statement>>(ParseBatch(text));
  if (capacity_ == 0 || text.size() > kLongestText) return statements;
  if (entries_.size() >= capacity_) {
    // The map's keys are views into the entries' own text, so the key goes first.
    by_text_.erase(entries_.back().text);
    entries_.pop_back();
  }
  entries_.push_front({std::string(text), statements});
  by_text_.emplace(entries_.front().text, entries_.begin());
  return statements;
}

}  // namespace vesk::sqlserver
