/*
 * Keeps a bounded list of parsed batches in order of last use and drops the one unused longest
 * when a new text needs room.
 */
#include "dataaccess/sqlserver/parse/parsed_batches.h"

#include "dataaccess/sqlserver/parse/parser.h"
#include "platform/error.h"

namespace vesk::sqlserver {

ParsedBatches::Statements ParsedBatches::Get(std::string_view text) {
  if (const auto it = by_text_.find(text); it != by_text_.end()) {
    // Splicing relinks the node without copying, so the iterator in by_text_ stays valid.
    entries_.splice(entries_.begin(), entries_, it->second);
    return it->second->statements;
  }
  auto parsed = std::make_shared<ParsedBatch>();
  std::vector<std::size_t> starts;
  parsed->statements = ParseBatch(text, &starts);
  for (const std::size_t start : starts)
    parsed->lines.push_back(TextPosition::At(text, start).line);
  Statements statements = std::move(parsed);
  if (capacity_ == 0 || text.size() > kLongestText) return statements;
  if (entries_.size() >= capacity_) {
    // The key views the entry's own text, so it goes before the entry does.
    by_text_.erase(entries_.back().text);
    entries_.pop_back();
  }
  entries_.push_front({std::string(text), statements});
  // Keyed by the kept copy, since the caller's text may not last.
  by_text_.emplace(entries_.front().text, entries_.begin());
  return statements;
}

}  // namespace vesk::sqlserver
